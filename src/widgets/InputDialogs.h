#pragma once

// Dialogs that ask for a value and close with it (through showAppDialog):
// a one-line text input, a multi-line text with a reset to a default, one or
// two fields for the list and map editors, and a colour palette with a hue
// ring and a saturation/value square.

#include "widgets/AppDialog.h"

#include <QColor>
#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QLabel;

namespace tv::widgets {

class KitButton;

using TextValidator = std::function<std::optional<QString>(const QString &)>;

struct InputField
{
    QString label;
    QString initialValue;
    TextValidator validator;
};

// A line edit with its label and the validation message under it; it starts
// validating once the user has typed.
class ValidatedField : public QWidget
{
    Q_OBJECT
public:
    ValidatedField(const QString &label, const QString &initial, std::function<std::optional<QString>(const QString &)> check,
                   const QString &hint = {}, const QString &suffix = {}, QWidget *parent = nullptr);
    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    // Validates now and shows the message; true when valid.
    bool validate();
    QString errorText() const;

Q_SIGNALS:
    void submitted();
    void textChanged(const QString &text);

private:
    QLineEdit *m_edit;
    QLabel *m_error;
    std::function<std::optional<QString>(const QString &)> m_check;
    bool m_touched = false;
};

class TextInputDialog : public CommonDialog
{
    Q_OBJECT
public:
    struct Options
    {
        QString title;
        QString initialValue;
        std::optional<QString> suffixText;
        std::optional<QString> labelText;
        std::optional<QString> hintText;
        std::optional<QString> resetValue;
        TextValidator validator;
    };
    explicit TextInputDialog(const Options &options, QWidget *parent = nullptr);
    ValidatedField *field() const { return m_field; }
    KitButton *resetButton() const { return m_reset; }
    KitButton *submitButton() const { return m_submit; }
    void submit();

private:
    Options m_options;
    ValidatedField *m_field;
    KitButton *m_reset;
    KitButton *m_submit;
};

class MultilineTextDialog : public CommonDialog
{
    Q_OBJECT
public:
    MultilineTextDialog(const QString &title, const QString &initialValue, std::optional<QString> resetValue,
                        QWidget *parent = nullptr);
    QPlainTextEdit *edit() const { return m_edit; }
    KitButton *resetButton() const { return m_reset; }
    void submit();

private:
    QPlainTextEdit *m_edit;
    KitButton *m_reset;
    std::optional<QString> m_resetValue;
};

// The message of one field of KeyValueInputDialog: its own validator's, else
// the empty-field tip with `fallbackLabel`, else none.
std::optional<QString> validateEntryField(const QString &text, const TextValidator &own, const QString &fallbackLabel);

// Closes with the value text (no key field) or with a QStringList {key, value}.
class KeyValueInputDialog : public CommonDialog
{
    Q_OBJECT
public:
    KeyValueInputDialog(const QString &title, std::optional<InputField> keyField, const InputField &valueField,
                        QWidget *parent = nullptr);
    ValidatedField *keyField() const { return m_key; }
    ValidatedField *valueField() const { return m_value; }
    void confirm();

private:
    ValidatedField *m_key = nullptr;
    ValidatedField *m_value;
};

struct PickerHit
{
    enum class Where { none, square, ring } where = Where::none;
    double saturation = 0, value = 0, hue = 0;
};

// Where a press at `pos` lands in a picker of `size`.
PickerHit pickerHitTest(const QSizeF &size, const QPointF &pos);
// Hue in degrees of an offset from the centre (0 at the right, clockwise).
double pickerHue(double dx, double dy);

class ColorPicker : public QWidget
{
    Q_OBJECT
public:
    explicit ColorPicker(const QColor &color, QWidget *parent = nullptr);
    QColor color() const { return m_color; }
    double hue() const { return m_hue; }
    double saturation() const { return m_saturation; }
    double value() const { return m_value; }
    QSize sizeHint() const override { return { 250, 250 }; }

Q_SIGNALS:
    void colorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void apply();

    QColor m_color;
    double m_hue, m_saturation, m_value;
    bool m_inSquare = false, m_onRing = false;
};

// "#" and the red, green and blue components as upper-case hexadecimal.
QString paletteLabel(const QColor &color);

// Closes with the picked colour's 32-bit ARGB value (as qint64).
class PaletteDialog : public CommonDialog
{
    Q_OBJECT
public:
    explicit PaletteDialog(QWidget *parent = nullptr);
    ColorPicker *picker() const { return m_picker; }
    KitButton *colorButton() const { return m_button; }

private:
    ColorPicker *m_picker;
    KitButton *m_button;
};

} // namespace tv::widgets
