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
