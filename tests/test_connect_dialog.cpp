// The Connect dialog and the helper that centres every dialog over its owner.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "box_answerer.h"
#include "connect_dialog.h"
#include "connect_entry.h"
#include "deferred_action.h"
#include "dialog_answers.h"
#include "dialogs.h"
#include "program_state.h"
#include "program_window.h"
#include "resource.h"
#include "settings_probe.h"
#include "test_window.h"

namespace {

const char POPUP_CLASS[] = "VantrelCenterTestPopup";

HWND CreatePopup(HWND owner, int x, int y, int width, int height)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = POPUP_CLASS;
    RegisterClassA(&windowClass);   // fails harmlessly when already registered
    return CreateWindowExA(0, POPUP_CLASS, "popup", WS_POPUP | WS_CAPTION, x, y, width, height, owner, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

RECT WindowRect(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

}

// The real windows: an owned popup is centred over its owner, keeps its size, and a popup
// larger than an owner near the top-left corner stops at the screen's edge.
TEST(CenterDialog, CentresOwnedWindowOverItsOwner)
{
    HWND owner = CreatePopup(nullptr, 100, 100, 640, 480);
    ASSERT_NE(owner, nullptr);
    HWND popup = CreatePopup(owner, 900, 900, 200, 100);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(GetParent(popup), owner);

    CenterDialog(popup);
    RECT rect = WindowRect(popup);
    EXPECT_EQ(rect.left, 320);
    EXPECT_EQ(rect.top, 290);
    EXPECT_EQ(rect.right - rect.left, 200);
    EXPECT_EQ(rect.bottom - rect.top, 100);

    DestroyWindow(popup);
    DestroyWindow(owner);
}

TEST(CenterDialog, LargerThanOwnerNearTopLeftStopsAtScreenEdge)
{
    HWND owner = CreatePopup(nullptr, 10, 20, 200, 100);
    HWND popup = CreatePopup(owner, 600, 600, 400, 300);
    ASSERT_NE(popup, nullptr);

    CenterDialog(popup);
    RECT rect = WindowRect(popup);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right - rect.left, 400);

    // Away from the corner it overhangs the owner equally on both sides.
    SetWindowPos(owner, nullptr, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    CenterDialog(popup);
    rect = WindowRect(popup);
    EXPECT_EQ(rect.left, 400);
    EXPECT_EQ(rect.top, 300);

    DestroyWindow(popup);
    DestroyWindow(owner);
}

TEST(CenterDialog, WindowWithoutOwnerCentresOnDesktop)
{
    HWND popup = CreatePopup(nullptr, 3, 4, 300, 200);
    ASSERT_NE(popup, nullptr);
    RECT desktop = WindowRect(GetDesktopWindow());
    ASSERT_GT(desktop.right - desktop.left, 300);

    CenterDialog(popup);
    RECT rect = WindowRect(popup);
    EXPECT_EQ(rect.left, desktop.left + ((desktop.right - desktop.left) / 2 - 150));
    EXPECT_EQ(rect.top, desktop.top + ((desktop.bottom - desktop.top) / 2 - 100));

    DestroyWindow(popup);
}

// The Connect dialog itself, run for real over a stand-in main window and answered by the test.
namespace {

struct DialogView {
    std::string caption;
    std::string user;
    std::string password;
    std::string database;
    std::string pipe;
    int focusId = 0;
    RECT rect = {};
};

DialogView ReadDialog(HWND dialog)
{
    DialogView view;
    char caption[64] = "";
    GetWindowTextA(dialog, caption, sizeof caption);
    view.caption = caption;
    view.user = ControlText(dialog, IDC_USERNAME);
    view.password = ControlText(dialog, IDC_PASSWORD);
    view.database = ControlText(dialog, IDC_DATABASE);
    view.pipe = ControlText(dialog, IDC_PIPENAME);
    HWND focus = GetFocus();
    view.focusId = focus != nullptr && GetParent(focus) == dialog ? GetDlgCtrlID(focus) : 0;
    GetWindowRect(dialog, &view.rect);
    return view;
}

// The CBT hook sees the dialog before its modal loop has settled the focus; a short thread timer
// runs the check from inside that loop instead.
std::function<void(HWND)> settledAction;
HWND settledDialog = nullptr;

void CALLBACK OnSettled(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    std::function<void(HWND)> action = std::move(settledAction);
    settledAction = nullptr;
    action(settledDialog);
}

void WhenSettled(HWND dialog, std::function<void(HWND)> action)
{
    settledDialog = dialog;
    settledAction = std::move(action);
    SetTimer(nullptr, 0, 50, OnSettled);
}

class ConnectDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteSettingsKey();
        CreateTestWindows(true);
    }
    void TearDown() override
    {
        EXPECT_EQ(answerer.Pending(), 0u) << "a dialog that was expected never came";
        for (const SeenBox &seen : answerer.Seen())
            EXPECT_TRUE(seen.expected) << "unexpected box: " << seen.caption << ": " << seen.text;
        DestroyTestWindows();
        DeleteSettingsKey();
    }

    // Runs the dialog once: records what it showed once settled, then types the entry (if any)
    // and presses the button (or closes it with the close box when button is 0).
    INT_PTR RunOnce(DialogView &view, const ConnectEntry *entry, int button, ConnectFields &fields)
    {
        answerer.Handle([&view, entry, button](HWND box, const SeenBox &) {
            WhenSettled(box, [&view, entry, button](HWND dialog) {
                view = ReadDialog(dialog);
                if (entry != nullptr)
                    TypeConnectEntry(dialog, *entry);
                if (button != 0)
                    BoxAnswerer::PressButton(dialog, button);
                else
                    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            });
        });
        fields = ConnectFields();
        return RunConnectDialogWith(&fields);
    }

    BoxAnswerer answerer;
};

}

TEST_F(ConnectDialog, FirstRunShowsDefaultPipeAndFocusInUserNameCentredOverOwner)
{
    DialogView view;
    ConnectFields fields;
    EXPECT_EQ(RunOnce(view, nullptr, IDCANCEL, fields), 0);

    EXPECT_EQ(view.caption, "Connect");
    EXPECT_EQ(view.user, "");
    EXPECT_EQ(view.password, "");
    EXPECT_EQ(view.database, "");
    EXPECT_EQ(view.pipe, "VANTREL32");
    EXPECT_EQ(view.focusId, IDC_USERNAME);
    // The pipe in use is not what the dialog offers.
    EXPECT_STREQ(programState.pipeName, "VANTREL");
    EXPECT_STREQ(programState.connectString, "");

    RECT owner = {};
    GetWindowRect(programState.mainWindow, &owner);
    LONG ownerWidth = owner.right - owner.left, ownerHeight = owner.bottom - owner.top;
    LONG width = view.rect.right - view.rect.left, height = view.rect.bottom - view.rect.top;
    EXPECT_EQ(view.rect.left, owner.left + (ownerWidth / 2 - width / 2));
    EXPECT_EQ(view.rect.top, owner.top + (ownerHeight / 2 - height / 2));
}

TEST_F(ConnectDialog, OkStoresAllButPasswordAndNextRunPutsFocusInPassword)
{
    DialogView view;
    ConnectFields fields;
    ConnectEntry entry = {"scott", "tiger-secret", "DSN1", "TESTPIPE"};
    ASSERT_EQ(RunOnce(view, &entry, IDOK, fields), 1);

    EXPECT_STREQ(programState.connectString, "scott/tiger-secret@DSN1");
    EXPECT_STREQ(programState.pipeName, "TESTPIPE");
    EXPECT_EQ(StoredSettingText("User"), "scott");
    EXPECT_EQ(StoredSettingText("Database"), "DSN1");
    EXPECT_EQ(StoredSettingText("Pipe"), "TESTPIPE");
    EXPECT_FALSE(SettingsKeyContains("tiger-secret"));
    EXPECT_TRUE(AllZero(fields.password, sizeof fields.password)) << "the dialog's password buffer was not wiped";
    EXPECT_STREQ(fields.user, "scott");

    ASSERT_EQ(RunOnce(view, nullptr, IDCANCEL, fields), 0);
    EXPECT_EQ(view.user, "scott");
    EXPECT_EQ(view.password, "");
    EXPECT_EQ(view.database, "DSN1");
    EXPECT_EQ(view.pipe, "TESTPIPE");
    EXPECT_EQ(view.focusId, IDC_PASSWORD);
}

TEST_F(ConnectDialog, ConnectStringJoinsOnlyTheFilledFields)
{
    const struct {
        ConnectEntry entry;
        const char *expected;
    } cases[] = {
        {{"U", "P", "D", "PIPE"}, "U/P@D"},
        {{"U", "P", "", "PIPE"}, "U/P"},
        {{"U", "", "D", "PIPE"}, "U@D"},
        {{"U", "", "", "PIPE"}, "U"},
        {{"", "P", "D", "PIPE"}, "/P@D"},
        {{"", "P", "", "PIPE"}, "/P"},
        {{"", "", "D", "PIPE"}, "@D"},
        {{"", "", "", "PIPE"}, ""},
    };
    for (const auto &c : cases) {
        lstrcpyA(programState.connectString, "left over");
        DialogView view;
        ConnectFields fields;
        EXPECT_EQ(RunOnce(view, &c.entry, IDOK, fields), 1);
        EXPECT_STREQ(programState.connectString, c.expected);
        EXPECT_TRUE(AllZero(fields.password, sizeof fields.password)) << c.expected;
    }
}

TEST_F(ConnectDialog, PasswordTypedAfterASlashInTheUserNameIsWipedFromItsBufferOnEveryWayOut)
{
    // "user/password" in the Username field: refused beside a password (the dialog then stays
    // until cancelled), used as typed when the Password field is empty. Either way the buffer
    // keeps the user name and nothing of what followed the "/".
    const struct {
        const char *name;
        ConnectEntry entry;
        INT_PTR result;
        const char *connectString;
        const char *storedUser;
    } ways[] = {
        {"refused, then cancelled", {"scott/typed-in-user", "field-secret", "DSN1", "P"}, 0, "", "<none>"},
        {"used", {"scott/typed-in-user", "", "DSN1", "P"}, 1, "scott/typed-in-user@DSN1", "scott"},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        answerer.Clear();
        programState.connectString[0] = '\0';
        const ConnectEntry &entry = way.entry;
        answerer.Handle([&entry](HWND box, const SeenBox &) {
            WhenSettled(box, [&entry](HWND dialog) {
                TypeConnectEntry(dialog, entry);
                BoxAnswerer::PressButton(dialog, IDOK);
                // Once a refusal has been answered the dialog is still there: cancel it.
                RunFromDialogLoop([dialog] {
                    if (IsWindow(dialog))
                        BoxAnswerer::PressButton(dialog, IDCANCEL);
                }, 300);
            });
        });
        bool refused = way.result == 0;
        if (refused)
            answerer.Answer(IDOK);
        ConnectFields fields = {};
        EXPECT_EQ(RunConnectDialogWith(&fields), way.result);
        PumpMessages(400);   // the deferred cancel has run, or found the dialog gone

        ASSERT_EQ(answerer.Seen().size(), refused ? 2u : 1u);
        if (refused) {
            EXPECT_EQ(answerer.Seen()[1].text, "The user name cannot contain \"/\" when a password is given.");
        }
        EXPECT_STREQ(programState.connectString, way.connectString);
        EXPECT_STREQ(fields.user, "scott");
        EXPECT_TRUE(AllZero(fields.user + 5, sizeof fields.user - 5)) << "the password typed in the user name stayed";
        EXPECT_TRUE(AllZero(fields.password, sizeof fields.password));
        EXPECT_EQ(StoredSettingText("User"), way.storedUser);
        EXPECT_FALSE(SettingsKeyContains("typed-in-user"));
    }
    programState.connectString[0] = '\0';
}

TEST_F(ConnectDialog, LongestFieldsReachProgramAt63CharactersEach)
{
    // As many as each field holds; more than it holds is refused, never cut (see the double-byte
    // case in test_message_encoding).
    ConnectEntry entry = {std::string(63, 'u'), std::string(63, 'p'), std::string(63, 'd'), std::string(63, 'N')};
    DialogView view;
    ConnectFields fields;
    ASSERT_EQ(RunOnce(view, &entry, IDOK, fields), 1);

    std::string expected = std::string(63, 'u') + "/" + std::string(63, 'p') + "@" + std::string(63, 'd');
    EXPECT_EQ(std::string(programState.connectString), expected);
    EXPECT_EQ(StoredSettingText("User"), std::string(63, 'u'));
    EXPECT_EQ(std::string(programState.pipeName), std::string(63, 'N'));
}

TEST_F(ConnectDialog, CancelAndCloseBoxChangeNothing)
{
    StoreSettingText("User", "olduser");
    StoreSettingText("Database", "OLDDB");
    StoreSettingText("Pipe", "OLDPIPE");
    ConnectEntry entry = {"newuser", "newsecret", "NEWDB", "NEWPIPE"};
    const struct {
        const char *name;
        int button;
    } ways[] = {{"Cancel button", IDCANCEL}, {"close box", 0}};
    for (const auto &way : ways) {
        DialogView view;
        ConnectFields fields;
        // A connect string already waiting (as from the command line) must come through whole.
        lstrcpynA(programState.connectString, "marker/kept@AS_IT_WAS", sizeof programState.connectString);
        EXPECT_EQ(RunOnce(view, &entry, way.button, fields), 0) << way.name;
        EXPECT_EQ(view.user, "olduser") << way.name;
        EXPECT_EQ(StoredSettingText("User"), "olduser") << way.name;
        EXPECT_EQ(StoredSettingText("Database"), "OLDDB") << way.name;
        EXPECT_EQ(StoredSettingText("Pipe"), "OLDPIPE") << way.name;
        EXPECT_FALSE(SettingsKeyContains("newsecret")) << way.name;
        EXPECT_STREQ(programState.connectString, "marker/kept@AS_IT_WAS") << way.name;
        EXPECT_STREQ(programState.pipeName, "VANTREL") << way.name;
        // The typed password went nowhere: not into the buffers handed in, not into the string.
        EXPECT_EQ(std::string((const char *)&fields, sizeof fields).find("newsecret"), std::string::npos) << way.name;
    }
}

TEST_F(ConnectDialog, StoredTextTooLongForItsFieldShowsTheDefault)
{
    // 64 characters need 65 bytes: more than a field holds, so the store does not read them.
    StoreSettingText("User", std::string(64, 'x'));
    StoreSettingText("Database", "DB");
    StoreSettingText("Pipe", std::string(100, 'Q'));
    DialogView view;
    ConnectFields fields;
    EXPECT_EQ(RunOnce(view, nullptr, IDCANCEL, fields), 0);
    EXPECT_EQ(view.user, "");
    EXPECT_EQ(view.database, "DB");
    EXPECT_EQ(view.pipe, "VANTREL32");
    EXPECT_EQ(view.focusId, IDC_USERNAME);
}

TEST_F(ConnectDialog, EachFieldStopsTakingTypedCharactersAtWhatItsBufferHolds)
{
    // Typed key by key, as a user types: the field refuses the 64th character instead of the
    // program cutting the text silently on OK.
    const struct {
        int id;
        char key;
    } fieldsTyped[] = {{IDC_USERNAME, 'u'}, {IDC_PASSWORD, 'p'}, {IDC_DATABASE, 'd'}, {IDC_PIPENAME, 'n'}};
    int lengths[4] = {}, limits[4] = {};
    answerer.Handle([&](HWND box, const SeenBox &) {
        WhenSettled(box, [&](HWND dialog) {
            for (int f = 0; f < 4; f++) {
                SetDlgItemTextA(dialog, fieldsTyped[f].id, "");
                for (int i = 0; i < 70; i++)
                    SendDlgItemMessageA(dialog, fieldsTyped[f].id, WM_CHAR, (WPARAM)fieldsTyped[f].key, 1);
                lengths[f] = GetWindowTextLengthA(GetDlgItem(dialog, fieldsTyped[f].id));
                limits[f] = (int)SendDlgItemMessageA(dialog, fieldsTyped[f].id, EM_GETLIMITTEXT, 0, 0);
            }
            BoxAnswerer::PressButton(dialog, IDOK);
        });
    });
    ConnectFields fields = {};
    ASSERT_EQ(RunConnectDialogWith(&fields), 1);

    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(lengths[f], 63) << "field " << fieldsTyped[f].id;
        EXPECT_EQ(limits[f], 63) << "field " << fieldsTyped[f].id;
    }
    // What was typed reaches the program whole; the pipe field makes capitals.
    std::string expected = std::string(63, 'u') + "/" + std::string(63, 'p') + "@" + std::string(63, 'd');
    EXPECT_EQ(std::string(programState.connectString), expected);
    EXPECT_EQ(std::string(programState.pipeName), std::string(63, 'N'));
}

TEST_F(ConnectDialog, EmptyPipeNameIsRefusedAndTheFocusGoesBackToItsField)
{
    AfterRefusal after;
    HWND dialog = nullptr;
    answerer.Handle([&](HWND box, const SeenBox &) {
        WhenSettled(box, [&](HWND settled) {
            dialog = settled;
            TypeConnectEntry(settled, {"scott", "tiger", "DSN1", ""});
            SetFocus(GetDlgItem(settled, IDC_USERNAME));
            BoxAnswerer::PressButton(settled, IDOK);
        });
    });
    AnswerRefusal(answerer, &dialog, &after);
    ConnectFields fields = {};
    EXPECT_EQ(RunConnectDialogWith(&fields), 0);

    ASSERT_EQ(answerer.Seen().size(), 2u);
    const SeenBox &refusal = answerer.Seen()[1];
    EXPECT_EQ(refusal.caption, "Error");
    EXPECT_EQ(refusal.icon, "warning");
    EXPECT_EQ(refusal.text, "The pipe name cannot be empty.");
    EXPECT_EQ(refusal.owner, dialog);
    EXPECT_TRUE(after.open) << "the dialog must stay open";
    EXPECT_EQ(after.focusId, IDC_PIPENAME);
    // Refused before anything was stored or built, and the password was wiped.
    EXPECT_EQ(StoredSettingText("Pipe"), "<none>");
    EXPECT_STREQ(programState.connectString, "");
    EXPECT_STREQ(programState.pipeName, "VANTREL");
    EXPECT_TRUE(AllZero(fields.password, sizeof fields.password));
}
