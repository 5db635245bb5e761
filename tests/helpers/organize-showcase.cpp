// The organize-rules window and its sheets, and the batch rename sheet, for
// screenshots:
//   vorel-organize-showcase window   (four rules: one held, one automatic, one late, one plain)
//   vorel-organize-showcase editor   (the rule editor with three conditions, one pattern red)
//   vorel-organize-showcase preview  (the preview of a move rule with its targets)
//   vorel-organize-showcase auto     (the automatic-start question)
//   vorel-organize-showcase rename   (the batch rename sheet with a duplicate and an invalid name)
// Runs with its own HOME (TestHome) and its own files there. After eight
// seconds the window shown adds " (ready)" to its title.
#include "app/fileops/OperationCenter.h"
#include "app/organize/BatchRenameView.h"
#include "app/organize/OrganizeRules.h"
#include "app/organize/views/OrganizeRulesView.h"
#include "app/schedule/Scheduler.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include <sys/stat.h>
#include <utime.h>

using namespace Qt::StringLiterals;

namespace {

// A file written a minute ago, so that rules take it as settled.
QString showcaseFile(const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    TestFiles::writeFile(QFile::encodeName(path), name.toUtf8());
    struct utimbuf times{};
    times.actime = times.modtime = QDateTime::currentSecsSinceEpoch() - 60;
    ::utime(QFile::encodeName(path).constData(), &times);
    return path;
}

OrganizeRule showcaseRule(const QString& name, const QString& source, OrganizeRule::Action action)
{
    OrganizeRule rule;
    rule.id = QUuid::createUuid();
    rule.name = name;
    rule.sourcePath = source;
    rule.action = action;
    return rule;
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QString mode = app.arguments().value(1, u"window"_s);
    const QString home = AppPaths::home();
    const QString downloads = home + u"/Downloads"_s;
    const QString desktop = home + u"/Desktop"_s;
    const QString documents = home + u"/Documents"_s;
    for (const QString& name : {u"Invoice 2026-03.pdf"_s, u"Quarterly report for the board, final version (2).pdf"_s,
                                u"Scan 0042.pdf"_s, u"setup-tool-4.2.1.deb"_s, u"holiday.jpg"_s})
        showcaseFile(downloads, name);
    for (const QString& name : {u"Screenshot 1.png"_s, u"Screenshot 2.png"_s, u"Screenshot 3.png"_s,
                                u"Screenshot 4.png"_s, u"Screenshot 5.png"_s})
        showcaseFile(desktop, name);
    QDir().mkpath(documents + u"/Invoices"_s);

    if (mode == u"rename"_s) {
        const QString folder = home + u"/Photos"_s;
        QList<QUrl> items;
        for (const QString& name : {u"a-1.jpg"_s, u"a_1.jpg"_s, u"b-2.jpg"_s, u"c_3 summer trip with the whole family.jpg"_s,
                                    u"README"_s})
            items.append(QUrl::fromLocalFile(showcaseFile(folder, name)));
        auto* sheet = new BatchRenameView(items, [](const QList<RenamePreview>&) {}, [] { QApplication::quit(); });
        sheet->regexToggle()->setChecked(true);
        sheet->findField()->setText(u"[-_]|README"_s);
        sheet->show();
        QTimer::singleShot(4000, [sheet] { sheet->setWindowTitle(sheet->windowTitle() + u" (ready)"_s); });
        return app.exec();
    }

    auto* scheduler = new Scheduler(UserDefaults::standard());
    QDateTime clock = QDateTime::currentDateTimeUtc().addDays(-10);
    scheduler->now = [&clock] { return clock; };
    auto* center = new OperationCenter;
    auto* service = new OrganizeRules(OrganizeRuleStore(AppPaths::appFile(u"organize-rules.json"_s)), *center,
                                      UserDefaults::standard(), *scheduler);

    OrganizeRule invoices = showcaseRule(u"File invoices"_s, downloads, OrganizeRule::Action::move);
    invoices.conditions = {RuleCondition::make(RuleCondition::Field::extensions, u"pdf"_s, 0)};
    invoices.destinationPath = documents + u"/Invoices"_s;
    invoices.subfolders = OrganizeRule::SubfolderScheme::yearMonth;
    invoices.runsAutomatically = true;
    OrganizeRule screenshots = showcaseRule(u"Tidy screenshots"_s, desktop, OrganizeRule::Action::trash);
    screenshots.conditions = {RuleCondition::make(RuleCondition::Field::extensions, u"png"_s, 0)};
    screenshots.runsAutomatically = true;
    OrganizeRule weekly = showcaseRule(u"Weekly installer sweep"_s, downloads, OrganizeRule::Action::trash);
    weekly.conditions = {RuleCondition::make(RuleCondition::Field::kind, u"installer"_s, 0),
                         RuleCondition::make(RuleCondition::Field::addedOlderThan, {}, 14)};
    weekly.schedule = Schedule::daily(9, 0);
    OrganizeRule photos = showcaseRule(u"Rename holiday photos"_s, downloads, OrganizeRule::Action::rename);
    photos.conditions = {RuleCondition::make(RuleCondition::Field::kind, u"image"_s, 0)};
    photos.renameRule = RenameRule{RenameRule::Number{u"Holiday"_s, 1, 3}};
    photos.isEnabled = false;
    for (const OrganizeRule& rule : {invoices, screenshots, weekly, photos})
        service->save(rule); // the schedule counts from ten days ago
    clock = QDateTime::currentDateTimeUtc();
    scheduler->tick(); // the daily run is more than a week late
    UserDefaults::standard().setInt(OrganizeRules::autoTrashLimitKey, 3);
    service->runAutomaticOrganizeRules({screenshots.id}); // five files, limit three: held

    auto* view = new OrganizeRulesView(*service, *scheduler);
    view->setWindowTitle(u"Organize Rules"_s);
    view->resize(680, 420);
    view->show();
    if (mode == u"editor"_s) {
        OrganizeRule edited = invoices;
        edited.conditions.append(RuleCondition::make(RuleCondition::Field::nameMatches, u"^(Invoice|Bill"_s, 0));
        edited.conditions.append(RuleCondition::make(RuleCondition::Field::largerThan, {}, 2));
        view->showSheet(OrganizeRulesView::SheetKind::edit, edited);
    } else if (mode == u"preview"_s) {
        view->showSheet(OrganizeRulesView::SheetKind::preview, invoices);
    } else if (mode == u"auto"_s) {
        view->showSheet(OrganizeRulesView::SheetKind::startAutomatic, screenshots, 5);
    }
    // Painted by now even on a busy machine: the title says so, for shot --title "(ready)".
    QTimer::singleShot(8000, [view] {
        QWidget* shown = view->sheet() ? static_cast<QWidget*>(view->sheet()) : view;
        shown->setWindowTitle(shown->windowTitle() + u" (ready)"_s);
        if (const QString grab = qEnvironmentVariable("VOREL_SHOWCASE_GRAB"); !grab.isEmpty())
            shown->grab().save(grab);
    });
    return app.exec();
}
