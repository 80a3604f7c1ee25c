#include "LookupSettings.h"

#include "FileDialog.h"

#include <QSettings>

namespace {
const QString ResolverKey = QStringLiteral("Lookups/Resolver");
const QString ThoroughKey = QStringLiteral("Lookups/Thorough");
} // namespace

LookupSettings LoadLookupSettings()
{
    const std::unique_ptr<QSettings> stored = VarneloSettings();
    LookupSettings settings;
    const QByteArray resolver = stored->value(ResolverKey).toString().toLatin1();
    settings.resolver = ParseResolver(resolver).value_or(Resolver::Auto);
    settings.thorough = stored->value(ThoroughKey, false).toBool();
    return settings;
}

void SaveLookupSettings(const LookupSettings& settings)
{
    const std::unique_ptr<QSettings> stored = VarneloSettings();
    const QByteArrayView resolver = ResolverName(settings.resolver);
    stored->setValue(ResolverKey, QString::fromLatin1(resolver));
    stored->setValue(ThoroughKey, settings.thorough);
}
