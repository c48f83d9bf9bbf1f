// Command titles from the main menu: an item's own text, and for a parent
// command whose variants make up a submenu, the submenu's header.
#include <gtest/gtest.h>

#include <string>

#include "app/menutable.h"
#include "core/messages.h"
#include "platform/encoding.h"

namespace {

struct LookupGuard {
    LookupGuard() { set_menu_text_lookup(&main_menu_text_big5); }
    ~LookupGuard() { set_menu_text_lookup(nullptr); }
};

TEST(MenuTitles, ItemsAndSubmenuHeads) {
    LookupGuard guard;
    struct Case {
        int id;
        const char* title;  // UTF-8
    } cases[] = {
        {32801, "讀入檔案"},  // an item of its own
        {33251, "單件複製"},  // a variant
        {33205, "複製"},      // parents of the submenus of variants
        {33214, "縮放"},
        {33203, "改變屬性"},
        {32902, "橫排"},
        {32904, "弧形排列"},
        {33003, "字高字寬"},
        {33011, "反向"},
        {33103, "弧"},
        {33108, "多重線"},
        {33311, "連接"},
        {34101, ""},  // a view slot: no menu entry
        {0, ""},
        {99999, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        char out[64];
        command_title(c.id, out);
        EXPECT_EQ(big5_to_utf8(out), c.title);
        // The mode titles of a parent show its head when no variant is set.
        set_cmd_name_menu(0, c.id, 0);
        EXPECT_EQ(big5_to_utf8(cmd_name), c.title);
    }
}

}  // namespace
