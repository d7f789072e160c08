// The answers tests give most often to the program's dialogs, queued on a BoxAnswerer and given from
// the dialog's own loop (see deferred_action.h): act on a dialog and close it, note what the Display
// dialog shows, type a path into the Save dialog, see what a dialog is like after its refusal box.
#ifndef VANTREL_DIALOG_ANSWERS_H
#define VANTREL_DIALOG_ANSWERS_H

#include <windows.h>

#include <functional>
#include <string>

#include "box_answerer.h"

// The file-name field of Wine's Save dialog.
const int SAVE_FILE_NAME_FIELD = 1148;

// Queues the answer for the next dialog: act on it, then press the button.
void AnswerDialog(BoxAnswerer &answerer, std::function<void(HWND dialog)> act, int button);

// Queues the answer for the next Display dialog: the text of its field goes to *shown (which says
// "<not shown>" until then), then Cancel closes it.
void NoteDisplayedText(BoxAnswerer &answerer, std::string *shown);

// Queues the answer for the next Save dialog: the path typed into its file-name field, then Save.
void AnswerSaveDialog(BoxAnswerer &answerer, const std::string &path);

// What a dialog was like once the refusal box it opened over itself had closed.
struct AfterRefusal {
    bool open = false;     // the dialog was still open
    int focusId = 0;       // the control of the dialog that had the focus, 0 for none
};

// Queues the answer for the next box, a refusal opened over *dialog (known by the time the box
// comes): OK, then, once the box has gone, notes the dialog in *after and cancels it.
void AnswerRefusal(BoxAnswerer &answerer, const HWND *dialog, AfterRefusal *after);

#endif
