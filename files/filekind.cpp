#include "files/filekind.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "files/cpffile.h"
#include "files/wrdfile.h"
#include "platform/bytes.h"
#include "platform/files.h"

namespace {

// The older drawing file's header: its text's first word and its product
// name at offset 35, as its reader checks them.
constexpr size_t kCpfNameAt = 35;
constexpr size_t kCpfNameBytes = 8;
constexpr size_t kCpfWordBytes = 7;

bool is_cpf_head(std::string_view head) {
    return head.size() >= CPF_HEADER_SIZE && head.substr(0, kCpfWordBytes) == std::string_view(kCpfHeaderText, kCpfWordBytes) &&
           head.substr(kCpfNameAt, kCpfNameBytes) == std::string_view(kCpfHeaderText + kCpfNameAt, kCpfNameBytes);
}

std::string upper_extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot);
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e;
}

}  // namespace

int open_type_of_file(const std::string& path, int otherwise) {
    std::string head;
    if (read_file_head(path, WRD_HEADER_SIZE, head)) {
        // A drawing file of any version (a too new one is refused by its
        // reader with its message).
        if (check_wrd_header(head) != WRD_LOAD_NOT_WRD) {
            ByteReader r(head);
            const uint32_t cut_at = r.seek(WRD_CUT_SECTION_AT) ? r.u32() : 0;
            if (r.ok() && cut_at != 0) return OPEN_TYPE_CLF;
            return upper_extension(path) == ".CLF" ? OPEN_TYPE_CLF : OPEN_TYPE_WRD;
        }
        if (is_cpf_head(head)) return OPEN_TYPE_CPF;
    }
    const std::string ext = upper_extension(path);
    if (ext == ".CLF") return OPEN_TYPE_CLF;
    if (ext == ".WRD") return OPEN_TYPE_WRD;
    if (ext == ".CPF") return OPEN_TYPE_CPF;
    if (ext == ".TXT" || ext == ".CHN") return OPEN_TYPE_TEXT;
    return otherwise;
}
