#include "app/filesvc.h"

#include "view/cmdids.h"

// Stand-ins: nothing is read or written, every call answers that the service
// is not there.

int open_drawing_file(const char*, void*) { return 0; }
int load_clf_file(const char*) { return FILESVC_UNAVAILABLE; }
int load_cpf_file(const char*, Dc*) { return FILESVC_UNAVAILABLE; }
int load_wrd_file(const char*, Dc*) { return FILESVC_UNAVAILABLE; }
int import_text_file(const char*, Dc*) { return FILESVC_UNAVAILABLE; }

int save_clf_file(const char*) { return FILESVC_UNAVAILABLE; }
int save_wrd_file(const char*) { return FILESVC_UNAVAILABLE; }
int save_cpf_file(const char*) { return FILESVC_UNAVAILABLE; }
int save_wrd120_file(const char*) { return FILESVC_UNAVAILABLE; }
int export_ai(const char*) { return FILESVC_UNAVAILABLE; }
int export_dxf(const char*, EHEAD*) { return FILESVC_UNAVAILABLE; }

int ImportDxf(const char*, double*, double*, double*, double*) { return FILESVC_UNAVAILABLE; }
int import_iges(const char*, EHEAD*) { return FILESVC_UNAVAILABLE; }
int import_hpgl(const char*, EHEAD*) { return FILESVC_UNAVAILABLE; }
int import_nc(const char*, EHEAD*) { return FILESVC_UNAVAILABLE; }
int import_ai(const char*, EHEAD*) { return FILESVC_UNAVAILABLE; }

int append_file_remark(const char*) { return FILESVC_UNAVAILABLE; }
int extract_file_remark(const char*, const char*) { return FILESVC_UNAVAILABLE; }
long find_file_remark(const char*) { return 0; }
int remark_temp_path(int, char* out) {
    if (out) out[0] = '\0';
    return FILESVC_UNAVAILABLE;
}
void free_image_state() {}

int is_file_command(int id) {
    switch (id) {
    case ID_FILE_OPEN:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_FILE_IMPORT:
    case ID_FILE_DXFOUT:
    case ID_FILE_IMAGE:
        return 1;
    default:
        return cmd_in(id, ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST) ? 1 : 0;
    }
}

int file_command_available(int id) { return is_file_command(id) ? 0 : 1; }
