// The common answers to the program's dialogs, for tests and benchmarks.
#include "dialog_answers.h"

#include "deferred_action.h"
#include "program_window.h"
#include "resource.h"

void AnswerDialog(BoxAnswerer &answerer, std::function<void(HWND dialog)> act, int button)
{
    answerer.Handle([act, button](HWND dialog, const SeenBox &) {
        RunFromDialogLoop([dialog, act, button] {
            act(dialog);
            BoxAnswerer::PressButton(dialog, button);
        });
    });
}

void NoteDisplayedText(BoxAnswerer &answerer, std::string *shown)
{
    *shown = "<not shown>";
    AnswerDialog(answerer, [shown](HWND dialog) { *shown = ControlText(dialog, IDC_MESSAGE); }, IDCANCEL);
}

void AnswerSaveDialog(BoxAnswerer &answerer, const std::string &path)
{
    AnswerDialog(answerer, [path](HWND dialog) { SetDlgItemTextA(dialog, SAVE_FILE_NAME_FIELD, path.c_str()); },
                 IDOK);
}

namespace {

void NoteOnceGone(HWND box, const HWND *dialog, AfterRefusal *after)
{
    RunFromDialogLoop([box, dialog, after] {
        if (IsWindow(box)) {
            NoteOnceGone(box, dialog, after);   // the refusal is still closing
            return;
        }
        after->open = IsWindow(*dialog) != FALSE;
        HWND focus = GetFocus();
        after->focusId = focus != nullptr && GetParent(focus) == *dialog ? GetDlgCtrlID(focus) : 0;
        BoxAnswerer::PressButton(*dialog, IDCANCEL);
    }, 50);
}

}

void AnswerRefusal(BoxAnswerer &answerer, const HWND *dialog, AfterRefusal *after)
{
    answerer.Handle([dialog, after](HWND box, const SeenBox &) {
        BoxAnswerer::PressButton(box, IDOK);
        NoteOnceGone(box, dialog, after);
    });
}
