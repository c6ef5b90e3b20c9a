// The Qt dialog's control operations by id: texts, states, lists, time pickers, icons,
// edits and the status bar. Creation and the window's life are in QtDialog.cpp.

#include <algorithm>
#include <climits>
#include <string_view>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "Debug/Logger.h"
#include "Win32Toolbox/IconPainter.h"
#include "Win32Toolbox/QtDialog.h"
#include "Win32Toolbox/QtLabel.h"
#include "Win32Toolbox/QtLineEdit.h"
#include "Win32Toolbox/QtStatusBar.h"
#include "Win32Toolbox/TextTail.h"

namespace cv
{
namespace
{
// Side in pixels of the square pixmap that SetIcon draws into a label; buttons take the icon as it
// is.
constexpr int ICONCONTROL_Size = 20;


// Converts by explicit length, so the text needs no terminating zero and embedded zero bytes are
// kept; bytes that are not valid UTF-8 become replacement characters.
QString ToQString(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The inverse of ToQString; the byte count comes from the array, not from a terminator.
std::string ToUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The view shows lines split at '\n'; a carriage return before it is not drawn.
QString DisplayedLines(std::string_view text)
{
    // Every carriage return is removed, also one that no '\n' follows, so the shown text can be
    // shorter than the stored bytes.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).remove(QLatin1Char('\r'));
}

// The picker's format letters are the window system's: "tt" is the AM/PM marker.
QString PickerFormat(const std::string& format)
{
    QString qtFormat = ToQString(format);
    // Each "tt" becomes Qt's "AP", so "hh:mm tt" turns into "hh:mm AP"; all other letters pass
    // through unchanged.
    qtFormat.replace(QStringLiteral("tt"), QStringLiteral("AP"));
    return qtFormat;
}

// The bytes of a character that has not arrived whole at the end of the text: a file
// read in pieces splits characters, and each half alone would show as a replacement mark.
size_t IncompleteUtf8Tail(std::string_view text)
{
    // Steps back over at most three continuation bytes to the nearest lead byte and compares the
    // length it announces with the bytes present. For a text ending in 0xE2 0x82: back 1 is a
    // continuation, back 2 is 0xE2 announcing 3 bytes, 3 > 2, so 2 is returned. A complete 0xE2
    // 0x82 0xAC gives 0, as does a final ASCII byte.
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back)
    {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    // Three continuation bytes with no lead byte within reach count as complete.
    return 0;
}

bool IsAtEnd(const QPlainTextEdit* edit)
{
    const QScrollBar* bar = edit->verticalScrollBar();
    // An edit with nothing to scroll (value and maximum both 0) counts as being at the end.
    return bar->value() >= bar->maximum();
}

void FollowEnd(QPlainTextEdit* edit)
{
    // Both the caret and the scroll bar go to the end, so text appended later keeps following.
    edit->moveCursor(QTextCursor::End);
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}
}  // namespace

const QDateTime& PickerEpoch()
{
    // A function-local static: it is built once, on first use, and that construction is
    // thread-safe in C++.
    static const QDateTime s_Epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    return s_Epoch;
}

const QDateTime& PickerLatest()
{
    static const QDateTime s_Latest(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    return s_Latest;
}

// A picker whose format shows no date keeps Qt from changing the day: its range is that
// one day, so the whole moment (day and time) stays as the program set it.
void PlaceMoment(QDateTimeEdit* picker, const QDateTime& moment)
{
    // When the format shows any date section, the picker gets the full range from the epoch to the
    // end of 9999.
    if (picker->displayedSections() & QDateTimeEdit::DateSections_Mask)
        picker->setDateTimeRange(PickerEpoch(), PickerLatest());
    else
        picker->setDateTimeRange(QDateTime(moment.date(), QTime(0, 0), Qt::UTC),
                                 QDateTime(moment.date(), QTime(23, 59, 59, 999), Qt::UTC));
    // The range is set before the moment, so the moment falls inside it; an old one-day range
    // would otherwise hold the picker on the previous day.
    picker->setDateTime(moment);
}

// Reads by kind; a missing id or a kind with no text gives an empty string. A time picker gives
// its text in the current display format, and a status bar the text of its first part.
std::string QtDialog::GetText(int id) const
{
    const Control* control = Find(id);
    if (control == nullptr)
        return {};
    QWidget* widget = control->m_Widget;
    switch (control->m_Kind)
    {
    case ControlKind::e_Label:
    case ControlKind::e_Icon:
        return ToUtf8(static_cast<QLabel*>(widget)->text());
    case ControlKind::e_GroupBox:
        return ToUtf8(static_cast<QGroupBox*>(widget)->title());
    case ControlKind::e_RadioButton:
    case ControlKind::e_CheckBox:
    case ControlKind::e_PushButton:
    case ControlKind::e_IconButton:
        return ToUtf8(static_cast<QAbstractButton*>(widget)->text());
    case ControlKind::e_Edit:
        // A multi-line edit returns its stored bytes from m_TextStart on, carriage returns and any
        // unfinished tail included, not the view's text.
        if (qobject_cast<QPlainTextEdit*>(widget) != nullptr)
            return control->m_Text.substr(control->m_TextStart);
        return ToUtf8(static_cast<QLineEdit*>(widget)->text());
    case ControlKind::e_DropDownList:
        return ToUtf8(static_cast<QComboBox*>(widget)->currentText());
    case ControlKind::e_TimePicker:
        return ToUtf8(static_cast<QDateTimeEdit*>(widget)->text());
    case ControlKind::e_StatusBar:
    {
        const auto& parts = static_cast<QtStatusBar*>(widget)->GetParts();
        return parts.empty() ? std::string() : parts.front().m_Text;
    }
    default:
        return {};
    }
}

// A missing id and any kind not listed below, such as a time picker or a status bar, are ignored.
void QtDialog::SetText(int id, const std::string& text)
{
    Control* control = Find(id);
    if (control == nullptr)
        return;
    QWidget* widget = control->m_Widget;
    const QString value = ToQString(text);
    switch (control->m_Kind)
    {
    case ControlKind::e_Label:
    case ControlKind::e_Icon:
        static_cast<QLabel*>(widget)->setText(value);
        break;
    case ControlKind::e_GroupBox:
        static_cast<QGroupBox*>(widget)->setTitle(value);
        break;
    case ControlKind::e_RadioButton:
    case ControlKind::e_CheckBox:
    case ControlKind::e_PushButton:
        static_cast<QAbstractButton*>(widget)->setText(value);
        break;
    case ControlKind::e_Edit:
        if (qobject_cast<QPlainTextEdit*>(widget) != nullptr)
            SetMultiLineText(*control, text);
        else
            static_cast<QLineEdit*>(widget)->setText(value);
        break;
    case ControlKind::e_DropDownList:
    {
        // A list without an edit shows only its items: the text selects the item that matches.
        auto* list = static_cast<QComboBox*>(widget);
        // Text that matches no item leaves the current selection as it was.
        const int index = list->findText(value, Qt::MatchExactly);
        if (index >= 0)
            list->setCurrentIndex(index);
        break;
    }
    default:
        break;
    }
}

void QtDialog::SetMultiLineText(Control& control, const std::string& text)
{
    auto* edit = static_cast<QPlainTextEdit*>(control.m_Widget);
    control.m_Text = text;
    control.m_TextStart = 0;
    // Unfinished trailing bytes stay in m_Text but are held back from the view until AppendText
    // completes them: "ab\xE2\x82" stores four bytes, sets m_Unshown to 2 and shows "ab".
    control.m_Unshown = IncompleteUtf8Tail(text);
    edit->setPlainText(DisplayedLines(std::string_view(text).substr(0, text.size() - control.m_Unshown)));
}

void QtDialog::SetCueBanner(int id, const std::string& text)
{
    Control* control = Find(id);
    if (control == nullptr)
        return;
    // Only single-line and multi-line edits take a placeholder; other kinds are ignored.
    if (auto* line = qobject_cast<QLineEdit*>(control->m_Widget))
        line->setPlaceholderText(ToQString(text));
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(control->m_Widget))
        edit->setPlaceholderText(ToQString(text));
}

bool QtDialog::IsEnabled(int id) const
{
    const Control* control = Find(id);
    // A missing id reads as disabled.
    return control != nullptr && control->m_Widget->isEnabled();
}

void QtDialog::SetEnabled(int id, bool enabled)
{
    if (Control* control = Find(id))
        control->m_Widget->setEnabled(enabled);
}

bool QtDialog::IsChecked(int id) const
{
    const Control* control = Find(id);
    auto* button = control != nullptr ? qobject_cast<QAbstractButton*>(control->m_Widget) : nullptr;
    // A missing control, a non-button and a button that cannot be checked all read as unchecked.
    return button != nullptr && button->isCheckable() && button->isChecked();
}

void QtDialog::SetChecked(int id, bool checked)
{
    Control* control = Find(id);
    auto* button = control != nullptr ? qobject_cast<QAbstractButton*>(control->m_Widget) : nullptr;
    if (button == nullptr || !button->isCheckable())
        return;
    // The program may clear every button of a radio group, which the operator cannot.
    QButtonGroup* group = button->group();
    // In an exclusive group Qt refuses to uncheck the checked button, so exclusivity is switched
    // off just for that call. Checking needs no switch: the group unchecks the other buttons
    // itself.
    const bool exclusive = group != nullptr && group->exclusive();
    if (exclusive && !checked)
        group->setExclusive(false);
    button->setChecked(checked);
    if (exclusive && !checked)
        group->setExclusive(true);
}

int QtDialog::GetSelection(int id) const
{
    const Control* control = Find(id);
    auto* list = control != nullptr ? qobject_cast<QComboBox*>(control->m_Widget) : nullptr;
    // -1 means either no selection or no list with that id.
    return list != nullptr ? list->currentIndex() : -1;
}

void QtDialog::SetSelection(int id, int index)
{
    Control* control = Find(id);
    auto* list = control != nullptr ? qobject_cast<QComboBox*>(control->m_Widget) : nullptr;
    if (list == nullptr)
        return;
    // An index outside the items clears the selection.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

void QtDialog::ClearItems(int id)
{
    Control* control = Find(id);
    if (auto* list = control != nullptr ? qobject_cast<QComboBox*>(control->m_Widget) : nullptr)
        list->clear();
}

void QtDialog::AddItem(int id, const std::string& text)
{
    Control* control = Find(id);
    auto* list = control != nullptr ? qobject_cast<QComboBox*>(control->m_Widget) : nullptr;
    if (list == nullptr)
        return;
    // Adding the first item must not select it: the list stays unselected until told.
    const int selection = list->currentIndex();
    list->addItem(ToQString(text));
    // Qt selects the first item added to an empty list, so that automatic choice is undone here.
    if (selection < 0)
        list->setCurrentIndex(-1);
}

std::vector<std::string> QtDialog::GetItems(int id) const
{
    std::vector<std::string> items;
    const Control* control = Find(id);
    auto* list = control != nullptr ? qobject_cast<QComboBox*>(control->m_Widget) : nullptr;
    // The loop condition also covers a missing list, which gives an empty vector.
    for (int i = 0; list != nullptr && i < list->count(); ++i)
        items.push_back(ToUtf8(list->itemText(i)));
    return items;
}

Duration QtDialog::GetDateTime(int id) const
{
    const Control* control = Find(id);
    auto* picker = control != nullptr ? qobject_cast<QDateTimeEdit*>(control->m_Widget) : nullptr;
    if (picker == nullptr)
        return 0;
    // The millisecond distance from the 1601 epoch is scaled by TICKS_PerMillisecond; a moment
    // before the epoch gives 0.
    const qint64 milliseconds = PickerEpoch().msecsTo(picker->dateTime());
    return milliseconds > 0 ? static_cast<Duration>(milliseconds) * TICKS_PerMillisecond : 0;
}

void QtDialog::SetDateTime(int id, Duration value)
{
    Control* control = Find(id);
    auto* picker = control != nullptr ? qobject_cast<QDateTimeEdit*>(control->m_Widget) : nullptr;
    if (picker == nullptr)
        return;
    // Integer division drops ticks below one millisecond, so reading the value back can return
    // less than was set.
    const QDateTime moment = PickerEpoch().addMSecs(static_cast<qint64>(value / TICKS_PerMillisecond));
    // As the window system's conversion: a value the picker cannot show changes nothing.
    if (value > static_cast<Duration>(LLONG_MAX) || !moment.isValid() || moment > PickerLatest())
    {
        CV_LOG(e_DataWarning, e_Server, "Time picker %d cannot show the value %llu", id,
               static_cast<unsigned long long>(value));
        return;
    }
    // The flag is raised only for the duration of the change and lowered as soon as it returns.
    m_SettingDateTime = true;
    PlaceMoment(picker, moment);
    m_SettingDateTime = false;
}

void QtDialog::SetDateTimeFormat(int id, const std::string& format)
{
    Control* control = Find(id);
    auto* picker = control != nullptr ? qobject_cast<QDateTimeEdit*>(control->m_Widget) : nullptr;
    if (picker == nullptr)
        return;
    m_SettingDateTime = true;
    // The moment is read before the format changes, and PlaceMoment then fits the range to the new
    // format: a time-only format narrows it to that day, and a format with a date widens it again.
    const QDateTime moment = picker->dateTime();
    picker->setDisplayFormat(PickerFormat(format));
    PlaceMoment(picker, moment);
    m_SettingDateTime = false;
}

void QtDialog::SetIcon(int id, int iconId)
{
    Control* control = Find(id);
    if (control == nullptr)
        return;
    // The id is stored for GetIcon whatever the widget is; only buttons and labels show the icon.
    control->m_Icon = iconId;
    const QIcon& icon = ResourceIcon(iconId);
    if (auto* button = qobject_cast<QAbstractButton*>(control->m_Widget))
        button->setIcon(icon);
    else if (auto* label = qobject_cast<QLabel*>(control->m_Widget))
        label->setPixmap(icon.pixmap(QSize(ICONCONTROL_Size, ICONCONTROL_Size)));
    // The control is made visible even when it is neither a button nor a label.
    control->m_Widget->show();
}

int QtDialog::GetIcon(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->m_Icon : 0;
}

void QtDialog::ReplaceSelection(int id, const std::string& text)
{
    Control* control = Find(id);
    if (control == nullptr)
        return;
    // As typing: the selection goes, the text stands at the caret, and undo takes it back.
    if (auto* line = qobject_cast<QLineEdit*>(control->m_Widget))
        line->insert(ToQString(text));
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(control->m_Widget))
        edit->insertPlainText(ToQString(text));
}

void QtDialog::InterceptPaste(int id)
{
    Control* control = Find(id);
    // Only a QtLineEdit takes the hook; on each intercepted paste it sends e_Paste with this
    // control's id to the owner.
    if (auto* edit = control != nullptr ? dynamic_cast<QtLineEdit*>(control->m_Widget) : nullptr)
        edit->InterceptPaste([this, id]() { Send({DialogMessageType::e_Paste, id}); });
}

void QtDialog::ScrollToEnd(int id)
{
    Control* control = Find(id);
    if (control == nullptr)
        return;
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control->m_Widget))
        FollowEnd(edit);
    else if (auto* line = qobject_cast<QLineEdit*>(control->m_Widget))
        line->end(false);
}

void QtDialog::AppendText(int id, std::string_view text, size_t maxBytes)
{
    Control* control = Find(id);
    auto* edit = control != nullptr ? qobject_cast<QPlainTextEdit*>(control->m_Widget) : nullptr;
    if (edit == nullptr)
        return;
    // Read before the change, so a view the operator has scrolled up is not pulled down to the
    // end.
    const bool follow = IsAtEnd(edit);
    std::string& buffer = control->m_Text;
    const size_t start = control->m_TextStart;
    // The bytes of held that the view already shows; a previously unfinished tail is not among
    // them.
    const size_t shownBefore = buffer.size() - start - control->m_Unshown;
    buffer.append(text.data(), text.size());
    const std::string_view held = std::string_view(buffer).substr(start);
    // TextTailStart gives the offset in held from which the text is kept under maxBytes, and the
    // unfinished tail can be no longer than the kept text.
    const size_t keepFrom = TextTailStart(held, maxBytes);
    const size_t unshown = std::min(IncompleteUtf8Tail(held), held.size() - keepFrom);
    // When the cut reaches past everything already shown, none of the old view survives.
    if (keepFrom >= shownBefore)
    {
        // Nothing that the view shows stays: it is given the kept text afresh.
        const std::string_view kept = held.substr(keepFrom);
        edit->setPlainText(DisplayedLines(kept.substr(0, kept.size() - unshown)));
    }
    else
    {
        // Only the new text is laid out, and the oldest lines are cut off the top. Two
        // separate changes: one edit block would have the whole document laid out again.
        QTextCursor cursor(edit->document());
        cursor.movePosition(QTextCursor::End);
        // The inserted range starts at shownBefore, so a tail held back last time goes in together
        // with the bytes that complete it.
        cursor.insertText(DisplayedLines(held.substr(shownBefore, held.size() - unshown - shownBefore)));
        if (keepFrom > 0)
        {
            const std::string_view dropped = held.substr(0, keepFrom);
            // The dropped bytes hold lineBreaks whole lines plus a partial line, whose shown
            // length in UTF-16 units locates the cut inside block lineBreaks. For held
            // "ab\ncd\nef" and keepFrom 4, dropped is "ab\nc": one break, part "c" of length 1,
            // and block 1 starts at 3, so positions 0 to 4 are removed.
            const auto lineBreaks = static_cast<int>(std::count(dropped.begin(), dropped.end(), '\n'));
            const size_t lastBreak = dropped.rfind('\n');
            const size_t partStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
            const auto partLength = static_cast<int>(DisplayedLines(dropped.substr(partStart)).size());
            const QTextBlock firstKept = edit->document()->findBlockByNumber(lineBreaks);
            cursor.setPosition(0);
            cursor.setPosition(firstKept.position() + partLength, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    // The dropped bytes are let go only now and then, not moved on every call.
    control->m_TextStart = start + keepFrom;
    // Erasing only once more than half the buffer is dead prefix means each byte is moved a
    // bounded number of times: with 1000 bytes and a start of 501, the prefix is erased and the
    // start returns to 0.
    if (control->m_TextStart > buffer.size() / 2)
    {
        buffer.erase(0, control->m_TextStart);
        control->m_TextStart = 0;
    }
    control->m_Unshown = unshown;
    if (follow)
        FollowEnd(edit);
}

void QtDialog::SetConcealed(int id, bool concealed)
{
    Control* control = Find(id);
    // Only a QtLineEdit can be concealed; other widgets are ignored.
    if (auto* edit = control != nullptr ? dynamic_cast<QtLineEdit*>(control->m_Widget) : nullptr)
        edit->SetConcealed(concealed);
}

void QtDialog::Redraw(int id)
{
    // update() schedules a repaint for the event loop rather than painting at once.
    if (Control* control = Find(id))
        control->m_Widget->update();
}

void QtDialog::SetStatusParts(int id, const std::vector<StatusBarPart>& parts)
{
    Control* control = Find(id);
    if (auto* bar = control != nullptr ? dynamic_cast<QtStatusBar*>(control->m_Widget) : nullptr)
    {
        // The bar is shown once it has parts.
        bar->SetParts(parts);
        bar->show();
    }
}

std::vector<StatusBarPart> QtDialog::GetStatusParts(int id) const
{
    const Control* control = Find(id);
    auto* bar = control != nullptr ? dynamic_cast<QtStatusBar*>(control->m_Widget) : nullptr;
    // A missing id or a widget that is not a status bar gives no parts.
    return bar != nullptr ? bar->GetParts() : std::vector<StatusBarPart>();
}
}  // namespace cv
