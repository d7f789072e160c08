// The Connect dialog: asks for user name, password, database and pipe name, remembers all but the
// password in the settings store, and fills connectString and pipeName for the Connect command.
#include "connect_dialog.h"

#include "connect_text.h"
#include "dialogs.h"
#include "program_state.h"
#include "resource.h"
#include "settings_store.h"

#include <cstring>

namespace {

const char DEFAULT_PIPE_NAME[] = "VANTREL32";
const char USER_NAME_AT_REFUSED[] = "The user name cannot contain \"@\".";
const char USER_NAME_SLASH_REFUSED[] = "The user name cannot contain \"/\" when a password is given.";
const char DATABASE_REFUSED[] = "The database name cannot contain \"@\".";
const char PIPE_NAME_REFUSED[] = "The pipe name cannot be empty.";
const char USER_NAME_TOO_LONG[] = "The user name is too long.";
const char PASSWORD_TOO_LONG[] = "The password is too long.";
const char DATABASE_TOO_LONG[] = "The database name is too long.";
const char PIPE_NAME_TOO_LONG[] = "The pipe name is too long.";
const int FIELD_IDS[] = {IDC_USERNAME, IDC_PASSWORD, IDC_DATABASE, IDC_PIPENAME};

ConnectFields *FieldsOf(HWND dialog)
{
    return (ConnectFields *)GetWindowLongPtrA(dialog, DWLP_USER);
}

INT_PTR OnConnectInit(HWND dialog, ConnectFields *fields)
{
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)fields);
    CenterDialog(dialog);

    // The store leaves a buffer as it was when the stored text is too long for it: starting from
    // the defaults makes such a field show its default.
    lstrcpynA(fields->user, "", sizeof fields->user);
    lstrcpynA(fields->database, "", sizeof fields->database);
    lstrcpynA(fields->pipe, DEFAULT_PIPE_NAME, sizeof fields->pipe);
    OpenSettingsKey(programState.instance, IDS_REGROOT, IDS_APPKEY, IDS_KEYCLASS);
    ReadSettingText(IDS_USER, "", fields->user, sizeof fields->user);
    ReadSettingText(IDS_DATABASE, "", fields->database, sizeof fields->database);
    ReadSettingText(IDS_PIPE, DEFAULT_PIPE_NAME, fields->pipe, sizeof fields->pipe);
    CloseSettingsKey();

    // Each field holds what its buffer does: typing stops at the limit instead of being cut
    // silently on OK. Longer credentials can still come from the command line.
    for (int id : FIELD_IDS)
        SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, CONNECT_FIELD_SIZE - 1, 0);
    SetDlgItemTextA(dialog, IDC_USERNAME, fields->user);
    SetDlgItemTextA(dialog, IDC_PASSWORD, "");
    SetDlgItemTextA(dialog, IDC_DATABASE, fields->database);
    SetDlgItemTextA(dialog, IDC_PIPENAME, fields->pipe);

    SetFocus(GetDlgItem(dialog, fields->user[0] != '\0' ? IDC_PASSWORD : IDC_USERNAME));
    return FALSE;   // the focus has been set
}

// The log on takes the password after the first "/" and the database after the last "@": a user
// name holding "@", a database holding "@", or a user name holding "/" beside a password would be
// split in the wrong place and sent to the wrong server or with the wrong password. Such a field
// is refused and gets the focus back. A "/" in the user name with no password is the user's own
// "user/password" (or a lone "/"), which the log on reads as typed.
int FieldIsRefused(HWND dialog, int control, const char *text, const char *characters, const char *message)
{
    if (strpbrk(text, characters) == nullptr)
        return 0;
    MessageBoxA(dialog, message, "Error", MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(dialog, control));
    return 1;
}

// With no pipe name the program would spy on nothing and never say so: refused like the others.
int PipeNameIsRefused(HWND dialog, const char *pipe)
{
    if (pipe[0] != '\0')
        return 0;
    MessageBoxA(dialog, PIPE_NAME_REFUSED, "Error", MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(dialog, IDC_PIPENAME));
    return 1;
}

// A field stops typing at CONNECT_FIELD_SIZE - 1 characters, but in a double-byte code page (932
// and the like) those can take twice the bytes its buffer holds: read into it, the text would be
// cut without a word. Such a field is refused instead. Two bytes a character is the most any ANSI
// code page takes, so the text read here is never cut itself.
int FieldIsTooLong(HWND dialog, int control, const char *message)
{
    char text[CONNECT_FIELD_SIZE * 2 + 1];
    size_t length = (size_t)GetDlgItemTextA(dialog, control, text, sizeof text);
    SecureZeroMemory(text, sizeof text);   // it may be a password
    if (length < CONNECT_FIELD_SIZE)
        return 0;
    MessageBoxA(dialog, message, "Error", MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(dialog, control));
    return 1;
}

// A password typed into the Password field or after a "/" in the user name ("user/password") is
// wiped from the buffers on every way out of OK; the user name before the "/" stays.
void WipeTypedPasswords(ConnectFields *fields)
{
    SecureZeroMemory(fields->password, sizeof fields->password);
    size_t name = strcspn(fields->user, "/");
    SecureZeroMemory(fields->user + name, sizeof fields->user - name);
}

void OnConnectOk(HWND dialog)
{
    ConnectFields *fields = FieldsOf(dialog);
    if (FieldIsTooLong(dialog, IDC_USERNAME, USER_NAME_TOO_LONG) ||
        FieldIsTooLong(dialog, IDC_PASSWORD, PASSWORD_TOO_LONG) ||
        FieldIsTooLong(dialog, IDC_DATABASE, DATABASE_TOO_LONG) ||
        FieldIsTooLong(dialog, IDC_PIPENAME, PIPE_NAME_TOO_LONG))
        return;   // nothing read yet; the dialog stays open, its fields as typed
    GetDlgItemTextA(dialog, IDC_USERNAME, fields->user, sizeof fields->user);
    GetDlgItemTextA(dialog, IDC_PASSWORD, fields->password, sizeof fields->password);
    GetDlgItemTextA(dialog, IDC_DATABASE, fields->database, sizeof fields->database);
    GetDlgItemTextA(dialog, IDC_PIPENAME, fields->pipe, sizeof fields->pipe);

    const char *userRefuses = fields->password[0] != '\0' ? "/" : "";
    if (FieldIsRefused(dialog, IDC_USERNAME, fields->user, "@", USER_NAME_AT_REFUSED) ||
        FieldIsRefused(dialog, IDC_USERNAME, fields->user, userRefuses, USER_NAME_SLASH_REFUSED) ||
        FieldIsRefused(dialog, IDC_DATABASE, fields->database, "@", DATABASE_REFUSED) ||
        PipeNameIsRefused(dialog, fields->pipe)) {
        WipeTypedPasswords(fields);
        return;   // the dialog stays open, its fields as typed
    }

    // What follows a "/" in the user name is a password: it is never stored.
    char storedUser[CONNECT_FIELD_SIZE];
    lstrcpynA(storedUser, fields->user, (int)(strcspn(fields->user, "/") + 1));
    OpenSettingsKey(programState.instance, IDS_REGROOT, IDS_APPKEY, IDS_KEYCLASS);
    WriteSettingText(IDS_USER, storedUser);
    WriteSettingText(IDS_DATABASE, fields->database);
    WriteSettingText(IDS_PIPE, fields->pipe);
    CloseSettingsKey();

    BuildConnectString(fields->user, fields->password, fields->database, programState.connectString,
                       sizeof programState.connectString);
    // The password lives on only in connectString, which the Connect command wipes after its attempt.
    WipeTypedPasswords(fields);
    lstrcpynA(programState.pipeName, fields->pipe, sizeof programState.pipeName);
    EndDialog(dialog, 1);
}

void OnConnectCommand(HWND dialog, WORD id)
{
    switch (id) {
    case IDOK:     OnConnectOk(dialog); break;
    case IDCANCEL: PostMessageA(dialog, WM_CLOSE, 0, 0); break;
    }
}

}

INT_PTR CALLBACK ConnectDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return OnConnectInit(dialog, (ConnectFields *)lParam);
    case WM_COMMAND:    OnConnectCommand(dialog, LOWORD(wParam)); return TRUE;
    case WM_CLOSE:      EndDialog(dialog, 0); return TRUE;
    }
    return FALSE;
}

INT_PTR RunConnectDialogWith(ConnectFields *fields)
{
    return DialogBoxParamA(programState.instance, MAKEINTRESOURCEA(IDD_CONNECT), programState.mainWindow,
                           ConnectDlgProc, (LPARAM)fields);
}

INT_PTR RunConnectDialog(void)
{
    ConnectFields fields = {};
    return RunConnectDialogWith(&fields);
}
