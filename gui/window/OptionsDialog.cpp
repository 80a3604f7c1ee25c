#include "OptionsDialog.h"

#include "Application.h"
#include "InFlightCap.h"
#include "MessageText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// A cap offered when none was set before: what a shared resolver takes from
// several hosts at once without complaint.
constexpr int SuggestedCap = 64;

template <typename Widget> Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QCheckBox* Check(const QString& text, const QString& tip, const char* name)
{
    auto* check = Named(new QCheckBox(text), name);
    check->setToolTip(tip);
    return check;
}

} // namespace

OptionsDialog::OptionsDialog(const LookupSettings& settings, std::function<void()> showHelp,
                             QWidget* parent)
    : QDialog(parent), m_showHelp(std::move(showHelp))
{
    setObjectName(QStringLiteral("OptionsDialog1"));
    setWindowTitle(QStringLiteral("Options"));
    m_confirm = Check(QStringLiteral("&Confirm names"),
                      QStringLiteral("Count a name only when a forward lookup of it gives back "
                                     "the address"),
                      "ConfirmCheck1");
    m_allNames = Check(QStringLiteral("&Every name"),
                       QStringLiteral("Find every name of an address: the hosts file's, then "
                                      "every PTR record"),
                       "AllNamesCheck1");
    m_ranges = Check(QStringLiteral("Blocks and &ranges"),
                     QStringLiteral("Look up every address of a block (192.0.2.0/24) or a range "
                                    "(192.0.2.10-192.0.2.20), typed or on a line"),
                     "RangesCheck1");
    auto* buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                               QDialogButtonBox::Help),
                          "ButtonBox1");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { m_showHelp(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(serverPart());
    layout->addWidget(capPart());
    layout->addWidget(m_confirm);
    layout->addWidget(m_allNames);
    layout->addWidget(m_ranges);
    layout->addWidget(enginePart());
    layout->addWidget(buttons);
    showSettings(settings);
}

QWidget* OptionsDialog::serverPart()
{
    auto* part = Named(new QWidget, "ServerPanel1");
    m_server = Named(new QLineEdit, "ServerEdit1");
    m_server->setPlaceholderText(QStringLiteral("the system's resolver"));
    m_server->setToolTip(QStringLiteral("Ask this DNS server (ADDRESS or ADDRESS#PORT) instead of "
                                        "those in resolv.conf; the hosts file still applies"));
    auto* label = Named(new QLabel(QStringLiteral("DNS ser&ver:")), "ServerLabel1");
    label->setBuddy(m_server);
    auto* row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label);
    row->addWidget(m_server, 1);
    return part;
}

QWidget* OptionsDialog::capPart()
{
    auto* box = Named(new QGroupBox(QStringLiteral("Lookups at once")), "CapBox1");
    m_adaptive = Named(new QRadioButton(QStringLiteral("As many as the resolver answers &well")),
                       "AdaptiveRadio1");
    m_capped = Named(new QRadioButton(QStringLiteral("At &most")), "CapRadio1");
    m_cap = Named(new QSpinBox, "CapEdit1");
    m_cap->setRange(1, static_cast<int>(MaxInFlight));
    m_cap->setAccessibleName(QStringLiteral("Most lookups at once"));
    m_capped->setToolTip(QStringLiteral("At most this many lookups at once, for a resolver "
                                        "shared with others"));
    connect(m_capped, &QRadioButton::toggled, m_cap, &QSpinBox::setEnabled);
    auto* capRow = new QHBoxLayout;
    capRow->addWidget(m_capped);
    capRow->addWidget(m_cap);
    capRow->addStretch();
    auto* column = new QVBoxLayout(box);
    column->addWidget(m_adaptive);
    column->addLayout(capRow);
    return box;
}

QWidget* OptionsDialog::enginePart()
{
    auto* box = Named(new QGroupBox(QStringLiteral("Resolver")), "EngineBox1");
    m_auto = Named(new QRadioButton(QStringLiteral("&Automatic")), "EngineAutoRadio1");
    m_dns = Named(new QRadioButton(QStringLiteral("&DNS Engine")), "EngineDnsRadio1");
    m_system = Named(new QRadioButton(QStringLiteral("&System Resolver")), "EngineSystemRadio1");
    m_thorough = Check(QStringLiteral("&Thorough: Ask Server Failures Again"),
                       QStringLiteral("Ask an address whose server failed at once again once the "
                                      "resolver's failure cache has expired"),
                       "ThoroughCheck1");
    auto* column = new QVBoxLayout(box);
    for (QWidget* control : {static_cast<QWidget*>(m_auto), static_cast<QWidget*>(m_dns),
                             static_cast<QWidget*>(m_system), static_cast<QWidget*>(m_thorough)})
        column->addWidget(control);
    return box;
}

void OptionsDialog::showSettings(const LookupSettings& settings)
{
    m_server->setText(settings.server);
    const bool capped = settings.maxInFlight > 0;
    (capped ? m_capped : m_adaptive)->setChecked(true);
    m_cap->setEnabled(capped);
    m_cap->setValue(capped ? static_cast<int>(settings.maxInFlight) : SuggestedCap);
    m_confirm->setChecked(settings.confirmNames);
    m_allNames->setChecked(settings.allNames);
    m_ranges->setChecked(settings.ranges);
    m_auto->setChecked(settings.resolver == Resolver::Auto);
    m_dns->setChecked(settings.resolver == Resolver::Dns);
    m_system->setChecked(settings.resolver == Resolver::System);
    m_thorough->setChecked(settings.thorough);
}

LookupSettings OptionsDialog::settings() const
{
    LookupSettings settings;
    settings.server = m_server->text().trimmed();
    settings.maxInFlight = m_capped->isChecked() ? static_cast<std::size_t>(m_cap->value()) : 0;
    settings.confirmNames = m_confirm->isChecked();
    settings.allNames = m_allNames->isChecked();
    settings.ranges = m_ranges->isChecked();
    settings.resolver = m_dns->isChecked()      ? Resolver::Dns
                        : m_system->isChecked() ? Resolver::System
                                                : Resolver::Auto;
    settings.thorough = m_thorough->isChecked();
    return settings;
}

void OptionsDialog::accept()
{
    const QString server = settings().server;
    if (!server.isEmpty() && !ParseNameServer(QFile::encodeName(server))) {
        QMessageBox box(QMessageBox::Warning, Application::instance().title(),
                        WithFullStop(NameServerRefusal(server)), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ServerMessageBox"));
        box.exec();
        m_server->setFocus();
        m_server->selectAll();
        return;
    }
    QDialog::accept();
}

void OptionsDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        m_showHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}
