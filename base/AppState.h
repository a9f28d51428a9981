#pragma once

#include "LumoraError.h"

#include <QString>

#include <type_traits>
#include <utility>

// The program-wide state of one run. Windows hand values to each other only through it.
struct AppStateRecord
{
    QString DialogTitle;   // caption for the next import or browse window
    QString DialogPattern; // pattern list for the next import window
    int DialogKind = 0;    // kind code 1..6 for the next import or browse window
    QString UserName;      // the logged-in user, as typed at login
    QString UserLevel;     // "1", "2" or "3"
    bool LoggedIn = false;
    QString AttachmentPath; // the store folder, always ending in a separator
    QString BuiltFolder;    // the courseware folder built last
};

extern AppStateRecord AppState;

// Message-box flags and results, with the classic values.
namespace Msg {
enum : int {
    Ok = 0,
    OkCancel = 1,
    YesNo = 4,
    ButtonMask = 0x0f,
    Critical = 16,
    Question = 32,
    Exclamation = 48,
    Information = 64,
    IconMask = 0xf0,

    IdOk = 1,
    IdCancel = 2,
    IdYes = 6,
    IdNo = 7,
};
}

QString ApplicationTitle();   // "Lumora"
QString ApplicationVersion(); // "1.0.0"
QString EditionTag();
// "Lumora-" followed by the edition tag: the caption of every message box.
QString MessageTitle();

int ShowMessage(const QString& prompt, int flags);
void OpenDocument(const QString& target);

// Runs `f`; a LumoraError it throws is shown with ShowMessage and ends the command there.
template <typename F>
void guard(F&& f)
{
    try {
        std::forward<F>(f)();
    } catch (const LumoraError& e) {
        ShowMessage(e.message(), Msg::Critical);
    }
}

// Wraps a handler for connect(): every call runs through guard(). A handler that takes no
// arguments ignores the signal's (clicked(bool), timeout()).
template <typename F>
auto guarded(F f)
{
    return [f](auto&&... args) {
        guard([&] {
            if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
                f(std::forward<decltype(args)>(args)...);
            else
                f();
        });
    };
}
