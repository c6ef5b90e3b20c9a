#pragma once
// Fixtures of the window tests: one desktop session for the test program (offscreen
// unless a window platform is named), an owner that records every message, and the
// small window template the tests drive.

#include <functional>
#include <memory>
#include <vector>

#include "Win32Toolbox/DialogTools.h"
#include "Win32Toolbox/QtDialog.h"

class QWidget;

namespace test
{
// Starts the desktop session once (offscreen when QT_QPA_PLATFORM is not set) and
// installs its message boxes and clipboard again on every call.
void StartTestDesktop();

// Lets queued events, resizes and repaints happen.
void ProcessEvents();

class RecordingOwner : public cv::FriendlyDialog
{
public:
    intptr_t HandleMessage(const cv::DialogMessage& message) override;
    void OnRefreshKey() override { ++m_RefreshKeys; }

    // Messages of a type, and of an id and code where given (-1: any).
    int Count(cv::DialogMessageType type, int id = -1, int code = -1) const;
    void Clear() { m_Messages.clear(); }

    std::vector<cv::DialogMessage> m_Messages;
    // Runs inside HandleMessage, for checks at the moment a message arrives.
    std::function<void(const cv::DialogMessage&)> m_OnMessage;
    int m_RefreshKeys = 0;
};

// Creates the owner's window on the Qt backend; null when it could not be made.
cv::QtDialog* CreateQtWindow(RecordingOwner& owner, const cv::DialogTemplate& dialogTemplate);

// Control ids of the small template.
enum SmallId : int
{
    SMALL_Edit = 10,
    SMALL_Check = 11,
    SMALL_RadioA = 12,
    SMALL_RadioB = 13,
    SMALL_RadioC = 14,
    SMALL_RadioD = 15,
    SMALL_List = 16,
    SMALL_Time = 17,
    SMALL_Link = 18,
    SMALL_Push = 19,
    SMALL_Log = 20,
    SMALL_Status = 21,
    SMALL_CheckLeft = 22,
    SMALL_MenuQuit = 1,
    SMALL_MenuFlag = 2,
};

// A window with one control of each kind: two radio groups (A B, C D), a clickable
// label, a read-only log view and a status bar with tooltips; menu "File" with
// command 1, "Options" with the checkable command 2.
const cv::DialogTemplate& SmallTemplate();

// A point inside a check box's or radio button's indicator (where a click toggles it).
QPoint IndicatorPoint(QWidget* button);
}  // namespace test
