// Modal message boxes: Warning, Error, Information and Confirmation, with OK
// or Yes and No, centred on the screen.
#pragma once

#include <functional>
#include <string>

namespace skylarcs {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum class TMsgDlgButtons { mbOK, mbYesNo };

// Modal results of boxes and dialogs.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Shows the box and returns the button pressed (mrOk, mrYes, mrNo); a box
// closed without an answer gives mrCancel for Yes/No boxes and mrOk for OK.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);

// Every box the program shows, with its caption: the kind's caption for
// MessageDlg, the application's title for the error reporter.
struct MessageBoxRequest {
  std::string Caption;
  std::string Text;
  TMsgDlgType Type;
  TMsgDlgButtons Buttons;
};

// Shows any box (the primitive behind MessageDlg and the error reporter).
// After a termination signal (TerminationRequested) the box is not shown:
// its caption and text go to standard error, and it counts as answered with
// OK, or closed without an answer (mrCancel) where it asks Yes or No.
int ShowMessageBox(const MessageBoxRequest& request);

// Whether an error box went to standard error that way: the program then
// ends with a status that is not 0.
bool ErrorsWentToStandardError();

// A test seam: when set, boxes are not shown; the hook answers them.
extern std::function<int(const MessageBoxRequest&)> MessageBoxHook;

}  // namespace skylarcs
