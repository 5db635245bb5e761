// The deploy window and its sheets, for screenshots:
//   vorel-deploy-showcase window    (two recipes, one of them running)
//   vorel-deploy-showcase editor    (the recipe editor over the window)
//   vorel-deploy-showcase confirm   (the confirmation of a server signed in as root)
//   vorel-deploy-showcase log       (the last log of a finished deploy)
// Runs with its own HOME (TestHome); nothing reaches a server. After four
// seconds the window shown adds " (ready)" to its title.
#include "app/deploy/DeployView.h"
#include "app/deploy/Deploys.h"

#include "core/platform/AppPaths.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

DeployRecipe showcaseRecipe(const QString& name, const QString& folder, const SFTPServer& server, const QString& target)
{
    DeployRecipe r;
    r.id = QUuid::createUuid();
    r.name = name;
    r.sync.id = QUuid::createUuid();
    r.sync.name = name;
    r.sync.sourcePath = folder;
    r.sync.targetPath = target;
    r.sync.remoteServer = server;
    r.beforeFolder = folder;
    return r;
}

SyncItem showcaseItem(const QString& path, SyncItem::Action action)
{
    SyncItem item;
    item.relativePath = path;
    item.action = action;
    return item;
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QString mode = app.arguments().value(1, u"window"_s);
    const QString site = AppPaths::home() + u"/Projects/site"_s;
    const QString blog = AppPaths::home() + u"/Projects/blog"_s;
    QDir().mkpath(site);
    QDir().mkpath(blog);

    auto* model = new Deploys(DeployRecipeStore(QUrl::fromLocalFile(AppPaths::appFile(u"deploy-recipes.json"_s))));
    DeployRecipe web = showcaseRecipe(u"Company site"_s, site, {u"web.example.org"_s, u"root"_s, 22, u"/var/www"_s},
                                      u"/var/www/site"_s);
    web.before = u"npm run build"_s;
    web.after = u"systemctl reload nginx"_s;
    DeployRecipe notes = showcaseRecipe(u"Notes blog"_s, blog, {u"static.example.net"_s, u"deploy"_s, 2222, {}},
                                        u"/srv/blog/public"_s);
    notes.before = u"sleep 600"_s;
    notes.after = u"./bin/purge-cache --all"_s;
    model->save(web);
    model->save(notes);

    auto* view = new DeployView(*model);
    view->setWindowTitle(u"Deploy Recipes"_s);
    view->resize(700, 420);
    view->planner = [](const DeployRecipe&, QObject*, std::function<void(Deploys::PlanResult)> done, const CancelToken&) {
        SyncPlan plan;
        for (const QString& name : {u"index.html"_s, u"assets/app.js"_s, u"assets/app.css"_s})
            plan.items.append(showcaseItem(name, SyncItem::Action::add));
        plan.items.append(showcaseItem(u"about.html"_s, SyncItem::Action::update));
        plan.items.append(showcaseItem(u"old.html"_s, SyncItem::Action::remove));
        plan.sameCount = 212;
        done(plan);
    };
    view->show();
    if (mode == u"window"_s) {
        model->deploy(web, 0); // npm is missing here: ends at once with its result line
        model->deploy(notes, 0);
    } else if (mode == u"editor"_s) {
        view->showSheet(DeployView::SheetKind::edit, notes);
    } else if (mode == u"confirm"_s) {
        view->showSheet(DeployView::SheetKind::confirm, web);
    } else if (mode == u"log"_s) {
        model->appendLog(u"$ npm run build\n\n> site@1.0.0 build\n> vite build\n\nvite v5.0.0 building for production...\n"
                         u"✓ 42 modules transformed.\ndist/index.html   0.46 kB\n\n"
                         u"Syncing 5 items to root@web.example.org:/var/www/site\n"
                         u"root@web.example.org$ systemctl reload nginx\n\n"_s,
                         web.id);
        view->showSheet(DeployView::SheetKind::log, web);
    }
    // Painted by now even on a busy machine: the title says so, for shot --title "(ready)".
    QTimer::singleShot(4000, [view] {
        QWidget* shown = view->sheet() ? static_cast<QWidget*>(view->sheet()) : view;
        shown->setWindowTitle(shown->windowTitle() + u" (ready)"_s);
        if (const QString grab = qEnvironmentVariable("VOREL_SHOWCASE_GRAB"); !grab.isEmpty())
            shown->grab().save(grab);
    });
    return app.exec();
}
