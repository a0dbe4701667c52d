// The file-save dialog and the help viewer.
#pragma once

#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <string>

namespace skylarcs {

// A file-save dialog with one filter entry and a default extension, which is
// appended to a typed name without one. Existing files are replaced without
// a question. FileName holds the name shown at opening and, after Execute
// returned true, the name chosen.
class TSaveDialog {
 public:
  std::string FilterName = "BMP Files";
  std::string FilterPattern = "*.BMP";
  std::string DefaultExt = "BMP";
  std::string FileName;

  bool Execute(QWidget* parent);
};

// Icons and type names for the save dialog's file list, from the name and
// the kind of entry alone: the file's contents are never read, so an entry
// such as /proc/kmsg, whose reading blocks, cannot freeze the dialog.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
 public:
  QIcon icon(IconType type) const override;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;
};

// Qt's own save-file dialog, set up so that it never reads a file's contents:
// icons from names alone, and a first listing of an empty folder of its own
// (the dialog lists its first folder, the last one visited, maybe /proc, as it
// is built, before it can take the provider), then the current folder.
class SaveFileDialog {
 public:
  SaveFileDialog(QWidget* parent, const QString& caption);
  QFileDialog& Dialog() { return dialog_; }

 private:
  // Declared before the dialog, so that they outlive its file list.
  NameOnlyIconProvider icons_;
  QTemporaryDir empty_;
  QFileDialog dialog_;
};

// A test seam: when set, Execute calls it instead of showing the dialog.
extern std::function<bool(TSaveDialog&)> SaveDialogHook;

// Shows a topic of an HTML help file in the help viewer, a window of its own
// that does not block the program: the topic is the anchor of that name.
// Returns false where the file cannot be read or has no such topic. Where it
// opens is the desk's to say (ui/desk.h), else the window system's.
bool ShowHelpTopic(const std::string& helpFile, const std::string& topic);

// The help viewer's window, made at the first call and hidden until a topic
// is shown.
QWidget* HelpViewerWindow();

}  // namespace skylarcs
