#pragma once

// The speed line under the run-time clock: the newest per-second sample's
// download and upload, each as the number directly followed by its unit.

#include "base/FixedList.h"
#include "coremodel/Delay.h"

#include <QWidget>
#include <utility>

class QLabel;

namespace tv::pages {

// (download, upload) of the newest sample; "0B" twice without one.
std::pair<QString, QString> speedRowTexts(const FixedList<core::Traffic> &samples);

class SpeedRow : public QWidget
{
    Q_OBJECT
public:
    // `wide`: the host's larger layout (20 between the halves, else 16).
    explicit SpeedRow(bool wide, QWidget *parent = nullptr);
    void setWide(bool wide);
    QString downText() const;
    QString upText() const;

private:
    void show(const FixedList<core::Traffic> &samples);
    void applyColors();

    QLabel *m_downIcon;
    QLabel *m_down;
    QLabel *m_upIcon;
    QLabel *m_up;
    QWidget *m_gap;
};

} // namespace tv::pages
