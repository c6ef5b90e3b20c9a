#pragma once
// A window described as data: its size and caption, its controls with their ids,
// kinds, texts and positions in dialog units, and its menu.

#include <cstdint>
#include <string>
#include <vector>

namespace cv
{
enum class ControlKind
{
    e_Label,
    e_GroupBox,
    e_EtchedLine,
    e_RadioButton,
    e_CheckBox,
    e_PushButton,
    e_IconButton,
    e_Icon,
    e_Edit,
    e_DropDownList,
    e_TimePicker,
    e_StatusBar,
};

// Details of a control beyond its kind.
enum ControlStyle : uint32_t
{
    CTRLSTYLE_None = 0,
    CTRLSTYLE_AlignRight = 0x1,
    CTRLSTYLE_AlignCenter = 0x2,
    CTRLSTYLE_Notify = 0x4,         // a label that reports clicks
    CTRLSTYLE_PathEllipsis = 0x8,   // long texts are shortened in the middle
    CTRLSTYLE_GroupStart = 0x10,    // a radio button that starts a group
    CTRLSTYLE_TextLeft = 0x20,      // a check box with its text on the left
    CTRLSTYLE_ReadOnly = 0x40,
    CTRLSTYLE_MultiLine = 0x80,
    CTRLSTYLE_VerticalScroll = 0x100,
    CTRLSTYLE_Border = 0x200,
    CTRLSTYLE_Vertical = 0x400,     // an etched line that runs downwards
    CTRLSTYLE_Tooltips = 0x800,     // a status bar whose parts have tooltips
};

// Controls that are decoration only carry this id.
constexpr int CONTROL_NoId = -1;

struct ControlTemplate
{
    int m_Id = CONTROL_NoId;
    ControlKind m_Kind = ControlKind::e_Label;
    const char* m_Text = "";
    int m_X = 0;
    int m_Y = 0;
    int m_Width = 0;
    int m_Height = 0;
    uint32_t m_Style = CTRLSTYLE_None;
};

// One menu entry; a command id of 0 is a separator.
struct MenuItemTemplate
{
    const char* m_Popup = "";
    int m_CommandId = 0;
    const char* m_Text = "";
    bool m_Checkable = false;
};

struct DialogTemplate
{
    int m_Id = 0;
    int m_Width = 0;   // dialog units
    int m_Height = 0;  // dialog units
    const char* m_Caption = "";
    std::vector<ControlTemplate> m_Controls;  // in tab order
    std::vector<MenuItemTemplate> m_Menu;
};

// Dialog units to pixels at 96 DPI for the dialog font.
constexpr double DIALOGUNIT_HorizontalPixels = 1.5;
constexpr double DIALOGUNIT_VerticalPixels = 1.625;

struct PixelRect
{
    int m_X = 0;
    int m_Y = 0;
    int m_Width = 0;
    int m_Height = 0;
    bool operator==(const PixelRect&) const = default;
};

PixelRect DialogUnitsToPixels(int x, int y, int width, int height);
// The client area a template asks for, in pixels: 702 × 342 units give 1052 × 555.
PixelRect ClientRectOfTemplate(const DialogTemplate& dialogTemplate);
}  // namespace cv
