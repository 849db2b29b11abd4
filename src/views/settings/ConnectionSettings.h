#pragma once

#include <QWidget>
#include <QCoroTask>

class LibraryStore;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// The Engine tab: where the engine is reached, whether it outlives the application, how much of the
// machine it may use in the background, and the hardware it reports.
class ConnectionSettings : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionSettings(LibraryStore *store, QWidget *parent = nullptr);

    // A hardware probe runs (true until the first one has ended).
    bool probing() const { return m_probing; }
    // Refreshes the store's compute profile.
    QCoro::Task<> probeHardware();

    // The rows' texts, free of any window.
    static QString processorText(const QString &cpuBrand, const QString &os, const QString &arch);
    // Whole GB, halves away from zero; none for 0 or less (the row is hidden).
    static std::optional<QString> memoryText(double memoryGb);
    // Whether the application is the active one, as the throttle is told.
    static bool applicationActive();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redrawHardware();
    void storePort(const QString &text);
    void chooseUtilization(int index);

    LibraryStore *m_store;
    bool m_probing = true;
    QLineEdit *m_port;
    QComboBox *m_utilization;
    QStackedWidget *m_hardware;
    QLabel *m_processor;
    QLabel *m_cores;
    QLabel *m_memory;
    QLabel *m_acceleration;
    QFormLayout *m_rows;
};
