/*
 * Ties text-setting steps to the locale signal, with the owner object as the connection's context,
 * so a step is dropped when its owner is destroyed.
 */
#include "widgets/Retranslate.h"

#include "l10n/AppLocalizations.h"

#include <QAbstractButton>
#include <QLabel>

namespace tv::widgets {

void retranslateLater(QObject *owner, std::function<void()> step)
{
    QObject::connect(&l10n::AppLocalizations::instance(), &l10n::AppLocalizations::localeChanged, owner, std::move(step));
}

void retranslate(QObject *owner, std::function<void()> step)
{
    // Runs before the move below, which leaves step empty.
    step();
    retranslateLater(owner, std::move(step));
}

void bindText(QLabel *label, std::function<QString()> text)
{
    // The label is also the owner, so the captured pointer cannot outlive it.
    retranslate(label, [label, text = std::move(text)] { label->setText(text()); });
}

void bindText(QAbstractButton *button, std::function<QString()> text)
{
    retranslate(button, [button, text = std::move(text)] { button->setText(text()); });
}

void bindToolTip(QWidget *widget, std::function<QString()> text)
{
    retranslate(widget, [widget, text = std::move(text)] { widget->setToolTip(text()); });
}

} // namespace tv::widgets
