// The answers tests give most often to the program's dialogs, queued on a BoxAnswerer and given from
// the dialog's own loop (see deferred_action.h): act on a dialog and close it, note what the Display
// dialog shows, type a path into the Save dialog.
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

#endif
