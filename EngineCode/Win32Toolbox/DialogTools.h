#pragma once
// A program's main window driven by control ids.

namespace cv
{
class FriendlyDialog
{
public:
    FriendlyDialog() = default;
    virtual ~FriendlyDialog() = default;
    FriendlyDialog(const FriendlyDialog&) = delete;
    FriendlyDialog& operator=(const FriendlyDialog&) = delete;

    // Called when the operator asks for a refresh (F5); nothing by default.
    virtual void OnRefreshKey() {}
};
}  // namespace cv
