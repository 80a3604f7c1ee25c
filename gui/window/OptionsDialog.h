#pragma once

#include "LookupSettings.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// File > Options (OptionsDialog1): varnelo-cli's options for the window's lookups,
// the engine and Thorough of the File menu among them. OK takes a server only
// when it is an address (ADDRESS or ADDRESS#PORT, as -s takes it); otherwise a
// message says so and the dialog stays open. F1 and Help show its help topic.
class OptionsDialog : public QDialog
{
public:
    OptionsDialog(const LookupSettings& settings, std::function<void()> showHelp,
                  QWidget* parent = nullptr);

    // The settings as the controls show them.
    LookupSettings settings() const;

    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showSettings(const LookupSettings& settings);
    QWidget* serverPart();
    QWidget* capPart();
    QWidget* enginePart();

    const std::function<void()> m_showHelp;
    QLineEdit* m_server = nullptr;
    QRadioButton* m_adaptive = nullptr;
    QRadioButton* m_capped = nullptr;
    QSpinBox* m_cap = nullptr;
    QCheckBox* m_confirm = nullptr;
    QCheckBox* m_allNames = nullptr;
    QCheckBox* m_ranges = nullptr;
    QRadioButton* m_auto = nullptr;
    QRadioButton* m_dns = nullptr;
    QRadioButton* m_system = nullptr;
    QCheckBox* m_thorough = nullptr;
};
