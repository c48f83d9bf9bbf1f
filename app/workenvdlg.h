// The work-environment dialog (template 132, command 33701): grid and snap
// spacing with their switches, ortho, cursor and drawing options, the
// coordinate read-out, offset corners, undo depth, autosave interval, the
// curve-to-arc level, the quick-zoom ratio, the default line width and the
// data folder.  After OK every changed value is applied at once
// (work_env_apply), switching the grid, snap and ortho and repainting where
// needed; the values reach the environment file when the program ends.
//
// Controls carry their ids as object names (see the table in the .cpp).
#pragma once

#include <QDialog>
#include <string>

#include "view/cmdids.h"

class Dc;
class QCheckBox;
class QLineEdit;
class QRadioButton;

struct WorkEnvValues {
    int ortho = 0;
    int grid_shown = 0;
    double grid_size = 0.0;
    int grid_snap = 0;
    double snap_step = 0.0;
    int large_cursor = 0;
    int blip = 0;
    int pnode_dir = 0;
    int params_locked = 0;
    int undo_levels = 4;
    int autosave = 0;        // minutes
    int arc_level = 1;       // 1..100
    std::string data_folder; // as the file system names it
    int polar_readout = 0;   // 0 offsets, 1 distance and angle
    int corner_arc = 0;      // 0 sharp, 1 arc
    int zoom_fast = 4;
    double default_width = 0.0;
};

// The dialog's values from the settings.  A quick-zoom ratio of 1 or less
// becomes 4, in the setting too.
WorkEnvValues work_env_from_settings();

// Applies the values after OK: autosave (the clock restarts when the
// interval is or was 0 or less), grid (error 2481 when the dots would be
// closer than three pixels: the grid stays off), snap (error 2482 when the
// step is below one pixel: snap stays off), ortho, the drawing flags, the
// undo depth, the curve-to-arc tolerance, the default width (the view is
// repainted when a shown entity uses it), the data folder (error 2024 when
// it does not exist: the old one stays), the cursor and the quick-zoom
// ratio.  Returns 1.
int work_env_apply(const WorkEnvValues& v, Dc* dc);

class CEnvironmentDlg : public QDialog {
    Q_OBJECT
public:
    explicit CEnvironmentDlg(QWidget* parent = nullptr);
    WorkEnvValues values;

    void InitDialog();
    // Button 1207: the folder chooser, starting at the edit's folder.
    void OnBrowse();
    // Reads and checks every control; false (the dialog stays open) on a
    // range error or when the question of undo depth 0 is answered Cancel.
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool inited_ = false;
    QCheckBox* ortho_;
    QCheckBox* grid_;
    QLineEdit* grid_size_;
    QCheckBox* snap_;
    QLineEdit* snap_step_;
    QCheckBox* large_cursor_;
    QCheckBox* blip_;
    QCheckBox* pnode_dir_;
    QCheckBox* locked_;
    QLineEdit* undo_;
    QLineEdit* autosave_;
    QLineEdit* arc_level_;
    QLineEdit* folder_;
    QRadioButton* readout_[2];
    QRadioButton* corner_[2];
    QLineEdit* zoom_;
    QLineEdit* width_;
};

// Command 33701: 2 after Cancel (nothing changes), 1 after OK.
int work_env_settings_cmd(Dc* dc, QWidget* parent = nullptr);
