#include "LookupSettings.h"

#include "BatchTally.h"
#include "FileDialog.h"
#include "InFlightCap.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <algorithm>

namespace {
const QString ResolverKey = QStringLiteral("Lookups/Resolver");
const QString ThoroughKey = QStringLiteral("Lookups/Thorough");
const QString ServerKey = QStringLiteral("Lookups/Server");
const QString MaxInFlightKey = QStringLiteral("Lookups/MaxInFlight");
const QString ConfirmKey = QStringLiteral("Lookups/ConfirmNames");
const QString AllNamesKey = QStringLiteral("Lookups/AllNames");
const QString RangesKey = QStringLiteral("Lookups/Ranges");

std::optional<NameServer> ServerOf(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return ParseNameServer(QFile::encodeName(text));
}
} // namespace

LookupSettings LoadLookupSettings()
{
    const std::unique_ptr<QSettings> stored = VarneloSettings();
    LookupSettings settings;
    const QByteArray resolver = stored->value(ResolverKey).toString().toLatin1();
    settings.resolver = ParseResolver(resolver).value_or(Resolver::Auto);
    settings.thorough = stored->value(ThoroughKey, false).toBool();
    const QString server = stored->value(ServerKey).toString();
    if (ServerOf(server))
        settings.server = server;
    const qulonglong cap = stored->value(MaxInFlightKey, 0).toULongLong();
    settings.maxInFlight = static_cast<std::size_t>(std::min<qulonglong>(cap, MaxInFlight));
    settings.confirmNames = stored->value(ConfirmKey, false).toBool();
    settings.allNames = stored->value(AllNamesKey, false).toBool();
    settings.ranges = stored->value(RangesKey, false).toBool();
    return settings;
}

void SaveLookupSettings(const LookupSettings& settings)
{
    const std::unique_ptr<QSettings> stored = VarneloSettings();
    const QByteArrayView resolver = ResolverName(settings.resolver);
    stored->setValue(ResolverKey, QString::fromLatin1(resolver));
    stored->setValue(ThoroughKey, settings.thorough);
    stored->setValue(ServerKey, settings.server);
    stored->setValue(MaxInFlightKey, qulonglong{settings.maxInFlight});
    stored->setValue(ConfirmKey, settings.confirmNames);
    stored->setValue(AllNamesKey, settings.allNames);
    stored->setValue(RangesKey, settings.ranges);
}

BatchLookup::Options LookupOptions(const LookupSettings& settings)
{
    BatchLookup::Options options;
    options.resolver = settings.resolver;
    options.thorough = settings.thorough;
    options.nameServer = ServerOf(settings.server);
    options.maxInFlight = settings.maxInFlight;
    options.confirmNames = settings.confirmNames;
    options.allNames = settings.allNames;
    return options;
}

QString OptionsText(const LookupSettings& settings)
{
    QStringList differences;
    if (!settings.server.isEmpty())
        differences << QStringLiteral("server %1").arg(settings.server);
    if (settings.maxInFlight > 0)
        differences << QStringLiteral("at most %1 at once")
                           .arg(BatchTexts::number(static_cast<long long>(settings.maxInFlight)));
    if (settings.confirmNames)
        differences << QStringLiteral("confirm names");
    if (settings.allNames)
        differences << QStringLiteral("every name");
    if (settings.ranges)
        differences << QStringLiteral("blocks and ranges");
    if (settings.resolver == Resolver::Dns)
        differences << QStringLiteral("DNS engine");
    else if (settings.resolver == Resolver::System)
        differences << QStringLiteral("system resolver");
    if (settings.thorough)
        differences << QStringLiteral("thorough");
    if (differences.isEmpty())
        return {};
    return QStringLiteral("Options: ") + differences.join(QStringLiteral(", "));
}
