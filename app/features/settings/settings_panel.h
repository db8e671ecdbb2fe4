#pragma once

#include <QWidget>

// The body of the settings dialog.
class SettingsPanel : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPanel(QWidget* parent = nullptr);
    Q_DISABLE_COPY(SettingsPanel)
};
