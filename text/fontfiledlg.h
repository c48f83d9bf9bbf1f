// CFontFileDlg: the save dialog of the new-font-file command, a file dialog
// with one more field (edit 1186) for the font's display name.  The three
// classes are its file types, in the order symbols (".SYP"), English
// (".ENP"), Chinese (".CHP"); it stays in the font folder so the new file
// is listed in its catalogue.
#pragma once

#include <QFileDialog>
#include <QString>
#include <string>

class QLineEdit;

// The display name cut to at most 16 bytes of its Big5 text (whole
// characters only).
QString clip_display_name(const QString& text);
// A new font file's base name has 1 to 9 characters (the font field of
// glyph definitions holds nine).
bool font_file_base_ok(const std::string& path);

class CFontFileDlg : public QFileDialog {
public:
    static constexpr int kDialogTemplate = 266;
    static constexpr int kNameEdit = 1186;

    CFontFileDlg(int font_class, const QString& folder, const QString& title, QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return name_edit_; }
    // After OK: the class (the file type's index), the path and the
    // display name (Big5).
    int fontClass() const;
    std::string path() const;
    std::string displayName() const;

protected:
    void accept() override;

private:
    QString folder_;
    QLineEdit* name_edit_ = nullptr;
};

// Runs the dialog for the remembered class in the font folder; the class
// becomes the chosen one.  0 with path, class and display name set; -1 when
// cancelled or no path was given.
int run_font_file_dialog(std::string* path, int* font_class, std::string* display_name);
