/*
 * Replaces the spin boxes' text handling. validate accepts only text ParseTypedNumber reads, or
 * the start of one; valueFromText clamps the parsed value, and for reals also rounds it.
 * textFromValue writes in the C locale. Separately, watchTyping keeps the last text the user
 * edited and, when editing finishes, reports through the process-wide notice hook if that number
 * lay outside the range; the hook stays empty until SetTypedNumberNotice sets it.
 */
#include "widgets/spinboxes.h"
#include "engine/numbers.h"

#include "engine/nint.h"

#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Longer texts are no number a telescope takes; the limit keeps them finite.
constexpr int kMaxTypedLength = 24;

QLocale plainLocale()
{
    QLocale c = QLocale::c();
    // Without grouping, 1234.5 is never shown as "1,234.5", which this code would read back with
    // "," as the decimal mark.
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    return c;
}

// The beginnings of a number that are not one yet.
bool isStartOfNumber(const QString& t)
{
    static const QStringList starts = {QString(), QStringLiteral("+"), QStringLiteral("-"),
                                       QStringLiteral("."), QStringLiteral(","),
                                       QStringLiteral("+."), QStringLiteral("-."),
                                       QStringLiteral("+,"), QStringLiteral("-,")};
    return starts.contains(t);
}

QValidator::State typedState(const QString& input)
{
    const QString t = input.trimmed();
    if (t.size() > kMaxTypedLength)
        return QValidator::Invalid;
    // These hold no digit, so ParseTypedNumber refuses them; Intermediate lets typing go on
    // through "-" or "+." instead of the keystroke being rejected.
    if (isStartOfNumber(t))
        return QValidator::Intermediate;
    return ParseTypedNumber(t) ? QValidator::Acceptable : QValidator::Invalid;
}

std::function<void(const QString&)>& notice()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// After editing: a typed number beyond the range is said to have been held.
template <class Box>
void watchTyping(Box* box, QLineEdit* edit, QString& typed, const std::function<QString(const QString&)>& number)
{
    // textEdited fires only for the user's own edits, so setValue never lands here; typed refers
    // to the box's own member.
    QObject::connect(edit, &QLineEdit::textEdited, box, [&typed](const QString& t) { typed = t; });
    QObject::connect(box, &QAbstractSpinBox::editingFinished, box, [box, &typed, number] {
        const auto v = ParseTypedNumber(number(typed));
        // Cleared so that a later editingFinished with no new typing parses empty text, gets
        // nullopt and tells nothing.
        typed.clear();
        if (!v || !notice())
            return;
        const double lo = double(box->minimum()), hi = double(box->maximum());
        // In a 0..95 box, typed 99 gives "99 is more than the largest, 95: 95 is taken."
        if (*v < lo)
            notice()(QStringLiteral("%1 is less than the smallest, %2: %2 is taken.")
                         .arg(QString::number(*v), box->textFromValue(box->minimum())));
        else if (*v > hi)
            notice()(QStringLiteral("%1 is more than the largest, %2: %2 is taken.")
                         .arg(QString::number(*v), box->textFromValue(box->maximum())));
    });
}

} // namespace

void SetTypedNumberNotice(std::function<void(const QString&)> hook)
{
    notice() = std::move(hook);
}

std::optional<double> ParseTypedNumber(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > kMaxTypedLength)
        return std::nullopt;
    // An optional leading sign is copied as it is; the loop then admits only digits and at most
    // one mark.
    int i = 0;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-'))
        ++i;
    int digits = 0, marks = 0;
    QString plain = t.left(i);
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++digits;
            plain += c;
        } else if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            if (++marks > 1)
                return std::nullopt;
            // Either mark becomes ".": "-1,5" gives plain "-1.5", while "1,2,3" fails at the
            // second mark.
            plain += QLatin1Char('.');
        } else {
            return std::nullopt;
        }
    }
    // Rejects a sign or mark alone, such as "-.".
    if (digits == 0)
        return std::nullopt;
    return ParseNumber(plain.toStdString());
}

RealSpinBox::RealSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    setLocale(plainLocale());
    // The notice compares only the number part, without the prefix or suffix.
    watchTyping(this, lineEdit(), typed_, [this](const QString& t) { return numberPart(t); });
}

// The number's part of a box's text: without its prefix and suffix (" mm").
QString RealSpinBox::numberPart(const QString& text) const
{
    QString t = text;
    if (!prefix().isEmpty() && t.startsWith(prefix()))
        t.remove(0, prefix().size());
    if (!suffix().isEmpty() && t.endsWith(suffix()))
        t.chop(suffix().size());
    return t;
}

QValidator::State RealSpinBox::validate(QString& input, int&) const
{
    QString number = numberPart(input);
    return typedState(number);
}

double RealSpinBox::valueFromText(const QString& text) const
{
    const auto v = ParseTypedNumber(numberPart(text));
    if (!v)
        return value();
    // Rounds by printing to decimals() places and reading back: with 2 decimals, 3.456 gives 3.46,
    // which is then clamped to the range.
    const double rounded = QLocale::c().toDouble(QString::number(*v, 'f', decimals()));
    return std::clamp(rounded, minimum(), maximum());
}

QString RealSpinBox::textFromValue(double v) const
{
    return plainLocale().toString(v, 'f', decimals());
}

// Does nothing, so the text is never rewritten by a fixup step.
void RealSpinBox::fixup(QString&) const {}

IntSpinBox::IntSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setLocale(plainLocale());
    watchTyping(this, lineEdit(), typed_, [](const QString& t) { return t; });
}

QValidator::State IntSpinBox::validate(QString& input, int&) const
{
    return typedState(input);
}

int IntSpinBox::valueFromText(const QString& text) const
{
    const auto v = ParseTypedNumber(text);
    if (!v)
        return value();
    // Clamped while still a double, so a very large typed number ends at maximum() before NintI
    // turns it into an int.
    const double clamped = std::clamp(*v, double(minimum()), double(maximum()));
    return NintI(clamped);
}

QString IntSpinBox::textFromValue(int v) const
{
    return QString::number(v);
}

void IntSpinBox::fixup(QString&) const {}

} // namespace qm
