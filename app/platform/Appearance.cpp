/*
 * Keeps one cached answer, dark or light, drawn from a test override, the portal's colour scheme
 * and the application palette, in that order of precedence. The constructor subscribes, reads once
 * and computes the first answer. After that, portal signals, palette events and the override all
 * end in update(), which emits only when the answer flips.
 */
#include "Appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {

// The portal wraps the value in one or two variants, depending on its version.
std::optional<uint> colorSchemeFrom(QVariant value)
{
    // Unwraps until a plain value is left: a variant holding a variant holding 1 takes two passes
    // and gives 1.
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return scheme;
}

} // namespace

Appearance& Appearance::shared()
{
    static Appearance* instance = new Appearance;
    return *instance;
}

Appearance::Appearance(const QString& service, QObject* parent) : QObject(parent), service_(service)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The slot's argument type must be known by name before QtDBus looks the slot up.
        qRegisterMetaType<QDBusVariant>();
        // Subscribed before the read, so a change made while the read is under way isn't missed.
        bus.connect(service_, QString::fromLatin1(portalPath), QString::fromLatin1(settingsInterface),
                    QStringLiteral("SettingChanged"), this,
                    SLOT(portalSettingChanged(QString,QString,QDBusVariant)));
        QDBusMessage read = QDBusMessage::createMethodCall(service_, QString::fromLatin1(portalPath),
                                                           QString::fromLatin1(settingsInterface),
                                                           QStringLiteral("Read"));
        read << QString::fromLatin1(appearanceNamespace) << QString::fromLatin1(colorSchemeKey);
        // Blocks the thread for up to a second; an error or timeout leaves colorScheme_ empty.
        const QDBusMessage reply = bus.call(read, QDBus::Block, int(readTimeout.count()));
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            colorScheme_ = colorSchemeFrom(reply.arguments().constFirst());
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    // Set directly rather than through update(), so construction emits nothing.
    dark_ = computeDark();
}

bool Appearance::isDark() const
{
    return dark_;
}

void Appearance::setDarkForTesting(std::optional<bool> dark)
{
    forced_ = dark;
    update();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        update();
    return QObject::eventFilter(watched, event);
}

void Appearance::portalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    if (nameSpace != QLatin1String(appearanceNamespace) || key != QLatin1String(colorSchemeKey))
        return;
    colorScheme_ = colorSchemeFrom(value.variant());
    update();
}

bool Appearance::computeDark() const
{
    if (forced_)
        return *forced_;
    // An empty optional equals neither 1 nor 2, so a missing scheme falls through to the palette,
    // as 0 does.
    if (colorScheme_ == 1u)
        return true;
    if (colorScheme_ == 2u)
        return false;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // lightness() runs from 0 to 255: a window grey of 127 is dark, 128 is light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void Appearance::update()
{
    const bool dark = computeDark();
    if (dark == dark_)
        return;
    // Stored before the signal, so slots that call isDark() get the new answer.
    dark_ = dark;
    Q_EMIT darkChanged(dark);
}
