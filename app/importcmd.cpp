/*
 * Runs the import command from the file question to the closing message. The reader leaves its
 * shapes in import_list; those of an AI file are then scaled and searched for circles and arcs,
 * and whatever arrived is stamped, drawn and spliced into draw_list. The import lists are freed
 * before reading and again after splicing, so nothing from one import reaches the next.
 * import_file_type carries the chosen type over to the next call.
 */
#include "app/importcmd.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/mvapp.h"
#include "app/viewcmds.h"
#include "app/viewsvc.h"
#include "commands/cmdconv.h"
#include "core/docstate.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "files/aiimportdlg.h"
#include "files/import_file.h"
#include "output/outcfg.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/profile.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/render.h"
#include "view/viewcfg.h"
#include "view/viewhost.h"

namespace {

constexpr int kStrNoFile = 2023;
constexpr int kStrConverting = 2737;
constexpr int kStrFileDataError = 2030;

enum ImportType { kDxf = 0, kIges = 1, kHpgl = 2, kNc = 3, kAi = 4 };

// The command's own message, naming the file, of a reader result the
// plug-in gave no text for.
void tell_result(int r, const std::string& path) {
    switch (r) {
    case 2: file_error(2731, path.c_str()); break;
    case 3: file_error(2732, path.c_str()); break;
    case 4: file_error(2733, path.c_str()); break;
    case 11: file_error(2734, path.c_str()); break;
    case 20: file_error(2735, path.c_str()); break;
    case 21: file_error(2736, path.c_str()); break;
    case 40: file_error(kStrFileDataError, path.c_str()); break;
    default: break;
    }
}

// The imported entities scaled about the origin.
void scale_import(double f) {
    XFORM m;
    xform_identity(&m);
    xform_scale(f, &m);
    xform_ehead(&import_list, &m, 0, 0.0);
    for (ENODE* e = import_list.first; e; e = e->next) {
        // An insert keeps its own scale factors, which are multiplied here as well: an xscale of 2
        // with f = 0.5 becomes 1.
        if (e->type == ET_INSERT) {
            INSERT* i = as_insert(e);
            i->xscale = static_cast<float>(i->xscale * f);
            i->yscale = static_cast<float>(i->yscale * f);
        }
        // Stopping at last as well as at null keeps the walk inside this list even if its last
        // node still links onward.
        if (e == import_list.last) break;
    }
    measure_ehead(&import_list);
}

}  // namespace

AiImportOptions read_ai_options() {
    AiImportOptions o;
    int unit = profile_get_int("Settings", "AiUnit", 1);
    // A stored unit outside 0 to 4 counts as no unit; a missing entry reads as 1.
    if (unit < 0 || unit > 4) unit = AiImportOptions::kNone;
    o.unit = ai_unit_shown(unit, plot_unit);
    o.user_factor = ai_user_factor_kept(std::atof(profile_get_string("Settings", "AiUserUnit", "1.0").c_str()));
    o.recog_cir = profile_get_int("Settings", "AiRecogCir", 1);
    o.recog_arc = profile_get_int("Settings", "AiRecogArc", 0);
    return o;
}

void write_ai_options(const AiImportOptions& o) {
    char text[64];
    // The factor passes through ai_user_factor_kept on writing as on reading, so the profile holds
    // a value that obeys the same rule. A kept factor of 2.5 is stored as "2.500000".
    std::snprintf(text, sizeof text, "%.6f", ai_user_factor_kept(o.user_factor));
    profile_write_int("Settings", "AiUnit", o.unit);
    profile_write_string("Settings", "AiUserUnit", text);
    profile_write_int("Settings", "AiRecogCir", o.recog_cir);
    profile_write_int("Settings", "AiRecogArc", o.recog_arc);
}

int file_import_cmd(Dc* dc) {
    // The cancel goes out before cur_cmd takes the import id, so it is handled while the previous
    // command is still the current one.
    send_event(CMD_CANCEL, dc);
    cur_cmd = ID_FILE_IMPORT;
    int type = import_file_type;
    std::string path;
    ViewCmdDialogs& dialogs = view_cmd_dialogs();
    if (!dialogs.ask_import_path || dialogs.ask_import_path(&type, &path) != 1 || path.empty()) {
        cur_cmd = 0;
        return 1;
    }
    // A type outside 0 to 4 is ignored and the earlier choice stays in force for this file.
    if (type >= kDxf && type <= kAi) import_file_type = type;
    if (!is_regular_file_path(path)) {
        file_error(kStrNoFile, path.c_str());
        cur_cmd = 0;
        return -1;
    }
    char text[600];
    std::snprintf(text, sizeof text, "%s %s %s...", cmd_name, load_str(kStrConverting), path_text(path).c_str());
    prompt(text);
    import_lists_free();
    cur_cmd = 0;

    AiImportOptions ai = read_ai_options();
    if (import_file_type == kAi) {
        CAiImportDlg dlg;
        dlg.options = ai;
        // Cancelling here leaves the drawing untouched, because the change flag and the wait
        // cursor are set only further down. The options are stored only after the dialog was
        // accepted.
        if (run_modal(dlg) != QDialog::Accepted) {
            set_prompt("");
            return 1;
        }
        ai = dlg.options;
        write_ai_options(ai);
    }

    const int was_modified = drawing_modified;
    drawing_modified = 1;
    view_host().set_wait_cursor(true);
    ImportReport rep;
    int r = -1;
    double ext[4] = {};
    switch (import_file_type) {
    case kDxf: r = ImportDxf(path.c_str(), &ext[0], &ext[1], &ext[2], &ext[3], &rep); break;
    case kIges: r = import_iges(path.c_str(), &import_list, &rep); break;
    case kHpgl: r = import_hpgl(path.c_str(), &import_list, &rep); break;
    case kNc: r = import_nc(path.c_str(), &import_list, &rep); break;
    default:
        r = import_ai(path.c_str(), &import_list, &rep);
        // Scaling comes before the recognition, so circles and arcs are sought in curves that
        // already have their final size.
        if (ai_scales(ai.unit, ai.user_factor)) scale_import(ai_unit_scale(ai.unit, ai.user_factor));
        if (ai.recog_cir || ai.recog_arc) plines_arcs_from_beziers(&import_list, ai.recog_cir, ai.recog_arc);
        break;
    }

    // The entity count decides, not the result code: a reader that failed but left 12 shapes in
    // the list still has them merged, and its failure is still reported below.
    const bool brought = import_list.no > 0;
    if (brought) {
        // Block definitions move first, so they are already in block_list when the imported shapes
        // are drawn.
        if (import_file_type == kDxf) ehead_splice(&block_list, &import_block_list);
        stamp_ehead_record(&import_list);
        draw_ehead(&import_list, DRAW_NORMAL_EXT, dc);
        ehead_splice(&draw_list, &import_list);
        // Shapes drawn before every box of theirs is measured may be left
        // out of the picture: the view is painted afresh.
        view_host().invalidate();
        if (import_file_type == kDxf && app_idle_hooks().refresh_layer_combo) app_idle_hooks().refresh_layer_combo();
    }
    import_lists_free();

    // One message: the plug-in's own text when it gave one, else the
    // command's.  Only a complete import that brought something names the
    // drawing; a file that brought nothing leaves the drawing as it was,
    // its name, its own file and its change flag, so a Save afterwards
    // still writes where it wrote before.
    if (r == 0 && brought)
        set_title_doc(path.c_str());
    else if (r != 0 && !rep.text_shown)
        tell_result(r, path);
    // A result of 0 with no shapes shows no message and sets no title; the caller still gets 0.
    if (!brought) drawing_modified = was_modified;
    set_prompt("");
    view_host().set_wait_cursor(false);
    return r;
}
