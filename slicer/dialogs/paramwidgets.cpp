/*
 * Ties each entry of slicerParamTable to the form widget that edits it. findParamWidgets() looks
 * the widgets up by name and checks their class once; the unchecked casts in the other methods
 * rest on that check. write() and read() carry a value between record and widget through the
 * entry's visit(), which hands over the field in its own type, so the type picks the conversion.
 * sameEntry() and copyEntry() use the same visit() on two records without touching a widget.
 */
#include "slicer/dialogs/paramwidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <cmath>
#include <type_traits>

ParamWidget::ParamWidget(const SlicerParamInfo &info, QWidget *widget, Kind kind)
    : info(&info), widget(widget), kind(kind)
{
}

namespace {

// The kinds of widget that can edit an entry, the first preferred.
QVector<ParamWidget::Kind> widgetKinds(const SlicerParamInfo &info)
{
    switch (info.kind) {
    case ParamKind::Real:
    case ParamKind::Percent:
        return {ParamWidget::Kind::DoubleBox};
    case ParamKind::Integer:
        return {ParamWidget::Kind::IntBox};
    case ParamKind::Choice:
        return {ParamWidget::Kind::Combo};
    case ParamKind::Flag:
        // A flag may be edited by a check box or by a group box's own check mark; where the form
        // has both, the check box is taken.
        return {ParamWidget::Kind::Check, ParamWidget::Kind::Group};
    case ParamKind::Text:
        return {ParamWidget::Kind::Text};
    }
    // An empty list makes findParamWidgets() throw for the entry.
    return {};
}

bool fitsKind(QWidget *w, ParamWidget::Kind kind)
{
    switch (kind) {
    case ParamWidget::Kind::DoubleBox:
        return qobject_cast<QDoubleSpinBox *>(w);
    case ParamWidget::Kind::IntBox:
        return qobject_cast<QSpinBox *>(w);
    case ParamWidget::Kind::Combo:
        return qobject_cast<QComboBox *>(w);
    case ParamWidget::Kind::Check:
        return qobject_cast<QCheckBox *>(w);
    case ParamWidget::Kind::Group:
        // A group box that is not checkable offers nothing to switch the flag with, so it does not
        // count as a match.
        return qobject_cast<QGroupBox *>(w) && static_cast<QGroupBox *>(w)->isCheckable();
    case ParamWidget::Kind::Text:
        return qobject_cast<QPlainTextEdit *>(w);
    }
    return false;
}

// The record's value in the box's units.
double boxValue(const SlicerParamInfo &info, float field)
{
    // Scaled in single precision, as the record's fractions are floats.
    return info.kind == ParamKind::Percent ? double(field * 100.0f) : double(field);
}

// The comparison of a widget's value with the record's, in single precision for reals.
bool sameValue(float a, float b)
{
    // Written as a product, so zero needs no division. 100 and 100.0005 differ by 0.0005, scaled
    // to about 50, which is below 100: equal. 100 and 100.01 scale to about 1000: different. 0
    // equals 0, as 0 >= 0.
    return std::min(std::fabs(a), std::fabs(b)) >= std::fabs(a - b) * 100000.0f;
}

bool sameValue(int a, int b)
{
    return a == b;
}

bool sameValue(bool a, bool b)
{
    return a == b;
}

// Texts compare as the editor shows them: a record's bytes that are no valid UTF-8 show decoded.
bool sameValue(const QByteArray &a, const QByteArray &b)
{
    return QString::fromUtf8(a) == QString::fromUtf8(b);
}

} // namespace

QString paramWidgetName(const SlicerParamInfo &info, ParamWidget::Kind kind)
{
    const QString key = QLatin1String(info.key);
    // Factors are named before the kind is looked at. For "FFactor_Loop", left(2) gives "FF" and
    // the text after the underscore at index 7 gives "Loop".
    if (std::holds_alternative<SlicerParamInfo::Factor>(info.field))
        return "se" + key.left(2) + key.mid(key.indexOf('_') + 1);
    switch (kind) {
    case ParamWidget::Kind::DoubleBox:
    case ParamWidget::Kind::IntBox:
        return "se" + key;
    case ParamWidget::Kind::Combo:
        return "cb" + key;
    case ParamWidget::Kind::Check:
        return "ch" + key;
    case ParamWidget::Kind::Group:
        return "gb" + key;
    case ParamWidget::Kind::Text:
        return "m" + key;
    }
    return key;
}

QVector<ParamWidget> findParamWidgets(QWidget *form)
{
    QVector<ParamWidget> found;
    for (const SlicerParamInfo &info : slicerParamTable) {
        // An unchanged size after the inner loop tells that no kind matched.
        const int before = found.size();
        for (ParamWidget::Kind kind : widgetKinds(info)) {
            QWidget *w = form->findChild<QWidget *>(paramWidgetName(info, kind));
            if (w && fitsKind(w, kind)) {
                found.append(ParamWidget(info, w, kind));
                // One widget per entry, so that the list runs parallel to the table.
                break;
            }
        }
        if (found.size() == before)
            throw QString("findParamWidgets() no widget for %1").arg(QLatin1String(info.key));
    }
    return found;
}

void ParamWidget::write(const SlicerParams &p) const
{
    // Setting a different value makes the widget emit its change signal, just as an edit does; a
    // caller that listens through onChange() has to tell the two apart, as ParamRecord does with
    // its showing flag.
    info->visit(p, [this](const auto &field) {
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, float>) {
            static_cast<QDoubleSpinBox *>(widget)->setValue(boxValue(*info, field));
        } else if constexpr (std::is_same_v<T, int>) {
            // Choices and whole numbers are both int fields, so the type alone does not tell the
            // widget; kind does. Flags below work the same way.
            if (kind == Kind::Combo)
                static_cast<QComboBox *>(widget)->setCurrentIndex(field);
            else
                static_cast<QSpinBox *>(widget)->setValue(field);
        } else if constexpr (std::is_same_v<T, bool>) {
            if (kind == Kind::Group)
                static_cast<QGroupBox *>(widget)->setChecked(field);
            else
                static_cast<QCheckBox *>(widget)->setChecked(field);
        } else {
            static_cast<QPlainTextEdit *>(widget)->setPlainText(QString::fromUtf8(field));
        }
    });
}

void ParamWidget::read(SlicerParams &p) const
{
    // The field's type selects the take() overload.
    info->visit(p, [this](auto &field) { take(field); });
}

void ParamWidget::onChange(QObject *context, const std::function<void()> &edited) const
{
    // The signals' arguments are dropped, as edited takes none: the listener fetches the new value
    // with read().
    switch (kind) {
    case Kind::DoubleBox:
        QObject::connect(static_cast<QDoubleSpinBox *>(widget), QOverload<double>::of(&QDoubleSpinBox::valueChanged),
                         context, edited);
        break;
    case Kind::IntBox:
        QObject::connect(static_cast<QSpinBox *>(widget), QOverload<int>::of(&QSpinBox::valueChanged), context, edited);
        break;
    case Kind::Combo:
        QObject::connect(static_cast<QComboBox *>(widget), QOverload<int>::of(&QComboBox::currentIndexChanged), context,
                         edited);
        break;
    case Kind::Check:
        QObject::connect(static_cast<QCheckBox *>(widget), &QCheckBox::toggled, context, edited);
        break;
    case Kind::Group:
        QObject::connect(static_cast<QGroupBox *>(widget), &QGroupBox::toggled, context, edited);
        break;
    case Kind::Text:
        QObject::connect(static_cast<QPlainTextEdit *>(widget), &QPlainTextEdit::textChanged, context, edited);
        break;
    }
}

void ParamWidget::applyRange() const
{
    if (kind == Kind::DoubleBox) {
        auto *box = static_cast<QDoubleSpinBox *>(widget);
        // Decimals first: the box rounds its range to them.
        box->setDecimals(info->decimals);
        box->setRange(info->minimum, info->maximum);
    } else if (kind == Kind::IntBox) {
        // The limits are cut to whole numbers. A value outside the new range is clamped, which can
        // emit a change signal, so ranges are best applied before onChange() connects.
        static_cast<QSpinBox *>(widget)->setRange(int(info->minimum), int(info->maximum));
    }
}

bool sameEntry(const SlicerParamInfo &info, const SlicerParams &a, const SlicerParams &b)
{
    bool equal = false;
    info.visit(a, [&](const auto &fieldA) {
        info.visit(b, [&](const auto &fieldB) {
            // Stays false unless both visits give the same field type, which also keeps mismatched
            // pairs from being compiled into a comparison.
            if constexpr (std::is_same_v<decltype(fieldA), decltype(fieldB)>)
                equal = sameValue(fieldA, fieldB);
        });
    });
    return equal;
}

void copyEntry(const SlicerParamInfo &info, const SlicerParams &from, SlicerParams &to)
{
    info.visit(from, [&](const auto &source) {
        info.visit(to, [&](auto &target) {
            // The types are stripped of const and reference first, because source is const and
            // target is not.
            if constexpr (std::is_same_v<std::decay_t<decltype(source)>, std::decay_t<decltype(target)>>)
                target = source;
        });
    });
}

void ParamWidget::take(float &v) const
{
    // The way back from boxValue(): the entry converts the box's number into the record's units.
    v = info->fromBox(static_cast<QDoubleSpinBox *>(widget)->value());
}

void ParamWidget::take(int &v) const
{
    v = kind == Kind::Combo ? static_cast<QComboBox *>(widget)->currentIndex()
                            : static_cast<QSpinBox *>(widget)->value();
}

void ParamWidget::take(bool &v) const
{
    v = kind == Kind::Group ? static_cast<QGroupBox *>(widget)->isChecked()
                            : static_cast<QCheckBox *>(widget)->isChecked();
}

void ParamWidget::take(QByteArray &v) const
{
    // Stores the text as shown: bytes that were no valid UTF-8 come back as the replacement
    // characters the editor displayed, which is why only an edit should lead here.
    v = static_cast<QPlainTextEdit *>(widget)->toPlainText().toUtf8();
}
