/*
 * Keeps the menu bar, toolbars and button texts as constant tables and answers text lookups from
 * them. main_menu_text searches the menu rows and then the extra texts; main_menu_text_big5
 * searches the menu rows and then the submenu headers. menu_resource_big5 turns a menu number into
 * a range of command ids and takes each item's text from main_menu_text, so an edited row shows up
 * there too. The two vectors are filled during static initialisation, so static initialisers in
 * other files must not rely on them.
 */
#include "app/menutable.h"

#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/strtab.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"

namespace {

// A popup row carries MENU_POPUP instead of a command id, so it cannot be found by the number of
// the command whose variants it holds; main_menu_text_big5 works that out from the row below it.
#define POPUP(d, t) {d, MENU_POPUP, t}
#define ITEM(d, id, t) {d, id, t}
// The null text is why loops over the rows test it first: building a std::string from a null
// pointer is undefined behaviour.
#define SEP(d) {d, MENU_SEPARATOR, nullptr}

// The popup before 33251 owns 33251, 33252 and 33253 at depth 2, and the depth 1 row 33211 after
// them closes it. The first row under a header has a second use: main_menu_text_big5 asks mode_row
// about it to learn the parent command, so putting a separator or an unrelated command first can
// lose the parent's title. Command ids occur once here; the lookups stop at the first match, so a
// repeated id would hide the later text.
const std::vector<MenuRow> kMainMenu = {
    POPUP(0, "檔案(&F)"),
    ITEM(1, 32801, "讀入檔案(&O)\tCtrl+O"),
    ITEM(1, 32802, "存檔(&S)\tCtrl+S"),
    ITEM(1, 32803, "另存新檔(&A)..."),
    SEP(1),
    ITEM(1, 32804, "輸入檔案(&I)..."),
    ITEM(1, 32805, "&DXFOUT"),
    ITEM(1, 32809, "影像(&G)"),
    SEP(1),
    ITEM(1, 32806, "輸出(&P)"),
    ITEM(1, 32807, "快速切割(&Q)"),
    ITEM(1, 32808, "排版切割(&R)"),
    SEP(1),
    ITEM(1, 57607, "列印(&T)..."),
    ITEM(1, 57609, "預覽列印(&V)"),
    SEP(1),
    ITEM(1, 57616, "最近的檔案"),
    SEP(1),
    ITEM(1, 57664, "關於本版"),
    ITEM(1, 57665, "結束(&X)"),

    POPUP(0, "編修(&E)"),
    ITEM(1, 57643, "復原(&U)\tCtrl+Z"),
    ITEM(1, 57644, "重做(&R)\tCtrl+Y"),
    ITEM(1, 33708, "取消指令"),
    SEP(1),
    ITEM(1, 33204, "清除"),
    ITEM(1, 33206, "刪除(&E)"),
    POPUP(1, "複製(&C)"),
    ITEM(2, 33251, "單件複製"),
    ITEM(2, 33252, "陣列複製"),
    ITEM(2, 33253, "圓周複製"),
    ITEM(1, 33211, "移動(&M)"),
    ITEM(1, 33213, "旋轉(&O)"),
    ITEM(1, 33209, "鏡射(&I)"),
    POPUP(1, "縮放(&S)"),
    ITEM(2, 33261, "等比例"),
    ITEM(2, 33262, "不等比例"),
    ITEM(2, 33263, "等比例充滿"),
    ITEM(2, 33264, "不等比例充滿"),
    ITEM(2, 33265, "等比例充滿方框"),
    ITEM(2, 33266, "不等比例充滿方框"),
    ITEM(1, 33217, "定位"),
    SEP(1),
    ITEM(1, 33201, "切斷"),
    ITEM(1, 33215, "剪切"),
    ITEM(1, 33216, "延伸"),
    ITEM(1, 33208, "圓角"),
    ITEM(1, 33202, "倒角"),
    ITEM(1, 33212, "平移複製(&F)"),
    ITEM(1, 33207, "分解(&X)"),
    SEP(1),
    POPUP(1, "改變屬性(&H)"),
    ITEM(2, 33241, "層"),
    ITEM(2, 33242, "顏色"),
    ITEM(2, 33243, "線型"),
    ITEM(2, 33244, "線寬"),
    ITEM(2, 33245, "填滿顏色"),
    ITEM(1, 33218, "曲線轉圓弧"),
    ITEM(1, 33219, "群組設定"),
    ITEM(1, 33220, "辨認圓"),
    ITEM(1, 33221, "刪除重疊線"),

    POPUP(0, "叫字(&T)"),
    ITEM(1, 32901, "叫字(&D)"),
    POPUP(1, "橫排(&H)"),
    ITEM(2, 32921, "左邊對齊"),
    ITEM(2, 32922, "中間對齊"),
    ITEM(2, 32923, "右邊對齊"),
    ITEM(2, 32924, "中心對齊"),
    ITEM(2, 32925, "寬高依比例"),
    ITEM(2, 32926, "寬度依比例"),
    ITEM(2, 32927, "齊頭尾間隔依比例"),
    POPUP(1, "直排(&V)"),
    ITEM(2, 32931, "頂部對齊"),
    ITEM(2, 32932, "中間對齊"),
    ITEM(2, 32933, "底部對齊"),
    ITEM(2, 32934, "中心對齊"),
    ITEM(2, 32935, "寬高依比例"),
    ITEM(2, 32936, "高度依比例"),
    ITEM(2, 32937, "齊頭尾間隔依比例"),
    POPUP(1, "弧形排列(&A)"),
    ITEM(2, 32941, "中間對齊"),
    ITEM(2, 32942, "左邊對齊"),
    ITEM(2, 32943, "三點"),
    ITEM(2, 32944, "起點,終點,半徑 順時針"),
    ITEM(2, 32945, "起點,終點,半徑 逆時針"),
    POPUP(1, "符號花邊(&S)"),
    ITEM(2, 32951, "單個排列"),
    ITEM(2, 32952, "四個角落"),
    ITEM(2, 32953, "四個邊線中間"),

    POPUP(0, "排版(&L)"),
    ITEM(1, 33001, "換字體"),
    ITEM(1, 33002, "換單字"),
    POPUP(1, "字高字寬"),
    ITEM(2, 33021, "依原字體比例調整字高字寬"),
    ITEM(2, 33022, "由最大字依比例調整字高字寬"),
    ITEM(2, 33023, "每字個別調整字高字寬"),
    ITEM(1, 33004, "傾斜角度"),
    ITEM(1, 33005, "字距行距"),
    SEP(1),
    ITEM(1, 33006, "定義字串"),
    ITEM(1, 33007, "搬移字串"),
    ITEM(1, 33008, "正中對齊"),
    ITEM(1, 33009, "定點對齊"),
    POPUP(1, "反向"),
    ITEM(2, 33031, "水平反向"),
    ITEM(2, 33032, "垂直反向"),
    ITEM(2, 33033, "字串反序"),
    ITEM(1, 33012, "排列形狀"),
    ITEM(1, 33010, "重置直排"),
    ITEM(1, 33013, "重置橫排"),

    POPUP(0, "建圖(&D)"),
    ITEM(1, 33101, "點"),
    ITEM(1, 33102, "線"),
    POPUP(1, "弧"),
    ITEM(2, 33121, "三點"),
    ITEM(2, 33122, "起點,中心,角度"),
    ITEM(2, 33123, "起點,中心,終點"),
    ITEM(2, 33124, "起點,中心,長度"),
    ITEM(2, 33125, "起點,終點,半徑"),
    ITEM(2, 33126, "起點,終點,角度"),
    ITEM(2, 33127, "連續相切"),
    POPUP(1, "圓"),
    ITEM(2, 33131, "中心,半徑"),
    ITEM(2, 33132, "中心,直徑"),
    ITEM(2, 33133, "兩點"),
    ITEM(2, 33134, "三點"),
    ITEM(2, 33135, "相切,相切,半徑"),
    ITEM(2, 33136, "點,相切,半徑"),
    ITEM(2, 33137, "相切,相切,相切"),
    ITEM(1, 33105, "橢圓"),
    ITEM(1, 33106, "三點曲線"),
    ITEM(1, 33107, "四點曲線"),
    POPUP(1, "多重線"),
    ITEM(2, 33141, "直線"),
    ITEM(2, 33142, "相切直線"),
    ITEM(2, 33143, "三點弧"),
    ITEM(2, 33144, "相切弧"),
    ITEM(2, 33145, "三點曲線"),
    ITEM(2, 33146, "相切三點曲線"),
    ITEM(2, 33147, "四點曲線"),
    ITEM(2, 33148, "相切四點曲線"),
    ITEM(1, 33109, "多邊形"),
    ITEM(1, 33110, "矩形"),
    ITEM(1, 33111, "外框"),
    SEP(1),
    POPUP(1, "標尺寸(N)"),
    ITEM(2, 34021, "水平(&H)"),
    ITEM(2, 34022, "垂直(&V)"),
    ITEM(2, 34023, "平行(&P)"),
    ITEM(2, 34024, "角度(&A)"),
    ITEM(2, 34025, "半徑(&R)"),
    ITEM(2, 34026, "直徑(&D)"),
    ITEM(2, 34027, "基線(&B)"),
    ITEM(2, 34028, "連續(&C)"),
    ITEM(2, 34029, "引線(&L)"),
    SEP(2),
    ITEM(2, 34030, "標尺寸設定"),

    POPUP(0, "多重線編修(&P)"),
    ITEM(1, 33301, "拉直(&L)"),
    ITEM(1, 33302, "二點弧"),
    ITEM(1, 33303, "三點弧(&A)"),
    ITEM(1, 33304, "三點曲線(&V)"),
    ITEM(1, 33305, "四點曲線(&Z)"),
    SEP(1),
    ITEM(1, 33306, "尖點(&C)"),
    ITEM(1, 33307, "圓滑(&T)"),
    ITEM(1, 33308, "對稱(&Y)"),
    ITEM(1, 33309, "轉四點曲線"),
    SEP(1),
    ITEM(1, 33310, "切斷(&B)"),
    POPUP(1, "連接"),
    ITEM(2, 33341, "搜尋"),
    ITEM(2, 33342, "自動"),
    ITEM(2, 33343, "手動"),
    ITEM(1, 33312, "插入(&I)"),
    ITEM(1, 33313, "移動(&M)"),
    ITEM(1, 33314, "水平垂直(&O)"),
    ITEM(1, 33315, "多點移動(&U)"),
    ITEM(1, 33316, "設定起始點(&S)"),

    POPUP(0, "特殊效果(&X)"),
    ITEM(1, 33401, "變形"),
    ITEM(1, 33402, "焊接"),
    ITEM(1, 33403, "橋接"),
    ITEM(1, 33404, "陰影"),
    ITEM(1, 33405, "內外框線"),
    ITEM(1, 33406, "白邊"),

    POPUP(0, "彩繪(&A)"),
    ITEM(1, 34001, "填色顯示"),
    SEP(1),
    ITEM(1, 34002, "組合"),
    ITEM(1, 34003, "到前面"),
    ITEM(1, 34004, "到後面"),
    ITEM(1, 34005, "到最前面"),
    ITEM(1, 34006, "到最後面"),
    ITEM(1, 34007, "此物之前"),
    ITEM(1, 34008, "此物之後"),
    ITEM(1, 34009, "反向"),

    POPUP(0, "造字(&M)"),
    ITEM(1, 33801, "存中文字(&C)"),
    ITEM(1, 33803, "存英文字(&E)"),
    ITEM(1, 33802, "存符號花邊(&S)"),
    SEP(1),
    ITEM(1, 33811, "存單線中文"),
    ITEM(1, 33812, "存單線英文"),
    ITEM(1, 33813, "存單線符號"),
    SEP(1),
    ITEM(1, 33804, "英文調距(&K)"),
    ITEM(1, 33805, "新建字檔(&N)"),

    POPUP(0, "顯示(&V)"),
    ITEM(1, 33501, "細部觀察(&Z)"),
    ITEM(1, 33502, "前次視窗"),
    ITEM(1, 33503, "全圖觀察"),
    ITEM(1, 33504, "極限觀察"),
    ITEM(1, 33505, "重畫"),
    SEP(1),
    ITEM(1, 33508, "點座標"),
    ITEM(1, 33509, "距離"),
    ITEM(1, 33510, "圖形資料"),
    ITEM(1, 33511, "系統狀態"),
    SEP(1),
    POPUP(1, "工具列"),
    ITEM(2, 33552, "工具列"),
    ITEM(1, 33521, "層,顏色..."),
    ITEM(1, 33535, "層列表"),
    ITEM(1, 59393, "狀態列"),
    ITEM(1, 33551, "自定..."),
    SEP(1),
    ITEM(1, 33514, "功能鍵顯示"),
    ITEM(1, 107, "每日一訣"),

    POPUP(0, "選取(&C)"),
    ITEM(1, 33601, "單件選取"),
    ITEM(1, 33602, "視窗選取"),
    ITEM(1, 33603, "依顏色選取"),
    ITEM(1, 33604, "依層選取"),
    ITEM(1, 33612, "依線型選取"),
    ITEM(1, 33605, "全部選取"),
    ITEM(1, 33610, "最後圖形"),
    ITEM(1, 33611, "前次選取"),
    ITEM(1, 33613, "反向選取"),
    SEP(1),
    ITEM(1, 33606, "加入"),
    ITEM(1, 33607, "剔除"),

    POPUP(0, "設定(&S)"),
    ITEM(1, 33701, "工作環境"),
    ITEM(1, 33702, "層"),
    ITEM(1, 33703, "顏色"),
    ITEM(1, 33704, "目標鎖定"),
    ITEM(1, 33705, "量測紙張"),
    ITEM(1, 33706, "繪圖機參數"),
    ITEM(1, 33707, "字型參數(&F)"),

    POPUP(0, "雕刻(&K)"),
    ITEM(1, 34501, "單刀雕刻"),
    ITEM(1, 34502, "輪廓切割"),
    ITEM(1, 34503, "往復挖模"),
    ITEM(1, 34504, "島嶼挖空"),
    ITEM(1, 34505, "湯匙字挖模"),
    ITEM(1, 34506, "３Ｄ挑角"),
    SEP(1),
    ITEM(1, 34511, "雕刻輸出"),
    SEP(1),
    ITEM(1, 34521, "退回"),
    ITEM(1, 34522, "清除切割路徑"),
    ITEM(1, 34532, "刪除路徑"),
    ITEM(1, 34533, "更改起割"),
    ITEM(1, 34523, "平面模擬"),
    ITEM(1, 34524, "立體模擬"),
    SEP(1),
    ITEM(1, 34525, "雕刻機參數"),
    ITEM(1, 34526, "切割參數"),
    ITEM(1, 34527, "刀具庫"),

    POPUP(0, "模式"),
    ITEM(1, 34901, "模式"),
};

#undef POPUP
#undef ITEM
#undef SEP

// A button id needs a text in kMainMenu or kExtraTexts, or main_menu_text returns an empty string
// for it: 33206 is found among the menu rows, 33205 among the extra texts. The title ids 5002 to
// 5012 are repeated in kUiStringIds, so a toolbar with a new title id needs an entry there as well
// for all_ui_texts to include it.
const std::vector<ToolbarSpec> kToolbars = {
    {128, 5002, 33522, 0, {32801, 32802, 0, 32804, 32805, 0, 57607, 0, 57643, 57644, 0, 57664}},
    {281, 5008, 33530, 1, {33501, 33502, 33503, 33504, 33505, 0, 33508, 33509, 33510, 0, 34001}},
    {391, 5012, 33533, 0, {34100, 34101, 34102, 34103, 34104, 34105, 34106, 34107, 34108}},
    {269, 5010, 33523, 1, {32901, 32902, 32903, 32904, 32905, 0, 33001, 33002, 33003, 33004, 33005, 33008, 33012, 33013}},
    {151, 5003, 33524, 1, {33101, 33102, 33103, 33104, 33105, 33106, 33107, 33108, 33109, 33110, 33111}},
    {162, 5004, 33525, 1, {33206, 33205, 33211, 33213, 33209, 33214, 33217, 0, 33201, 33215, 33216, 33208, 33202, 33212,
                           33207, 0, 33203, 33219, 0, 33218, 33220, 33221}},
    {273, 5005, 33526, 1, {33301, 33302, 33303, 33304, 33305, 0, 33306, 33307, 33308, 33309, 0, 33310, 33311, 33312, 33313,
                           33314, 33315, 33316}},
    {342, 5006, 33528, 1, {34021, 34022, 34023, 34024, 34025, 34026, 34027, 34028, 34029, 0, 34030}},
    {339, 5007, 33527, 1, {34001, 0, 34002, 34003, 34004, 34005, 34006, 34007, 34008, 34009}},
    {319, 5011, 33529, 1, {33401, 33402, 33403, 33404, 33405, 33406}},
    {166, 5009, 33531, 2, {35001, 35002, 35003, 35004, 35005, 35006, 35007, 35008, 35009, 35010, 35011, 35012}},
};

// Button texts of commands that have no menu row of their own: the parent
// commands of the mode menus, the view slots and the object-snap modes.
struct ExtraText {
    int id;
    const char* text;
};
// main_menu_text_big5 does not read this table. A parent command such as 33205 can still get a
// Big5 title through its submenu header, while the deform names 33170 to 33181 have neither row
// nor header and reach Big5 through menu_resource_big5.
const ExtraText kExtraTexts[] = {
    {32902, "橫排"},     {32903, "直排"},     {32904, "弧形排列"},   {32905, "符號花邊"},   {33003, "字高字寬"},
    {33011, "反向"},     {33103, "弧"},       {33104, "圓"},         {33108, "多重線"},     {33203, "改變屬性"},
    {33205, "複製"},     {33214, "縮放"},     {33311, "連接"},       {34100, "視景設定"},   {34101, "視景1"},
    {34102, "視景2"},    {34103, "視景3"},    {34104, "視景4"},      {34105, "視景5"},      {34106, "視景6"},
    {34107, "視景7"},    {34108, "視景8"},    {35001, "鎖定解除"},   {35002, "中心點"},     {35003, "端點"},
    {35004, "插入點"},   {35005, "交叉點"},   {35006, "中點"},       {35007, "最近點"},     {35008, "單點"},
    {35009, "垂直點"},   {35010, "象限點"},   {35011, "相切點"},     {35012, "延伸點"},
    // The deform modes (menu 365).
    {33170, "四邊直線"}, {33171, "四邊透視"}, {33172, "六邊直線"},   {33173, "六邊透視"},   {33174, "四邊弧形"},
    {33175, "扇形"},     {33176, "扇形透視"}, {33177, "圓錐透視"},   {33178, "正圓"},       {33179, "橢圓"},
    {33180, "波浪狀"},   {33181, "四邊曲線"},
};

// The ids of the strings the frame shows (titles, panes).
const int kUiStringIds[] = {5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010, 5011, 5012, 5020,
                            2051, 2052, 2053, 2054, 2055, 2056, 2057, 2004, 2005, 2006, 2098, 4031, 4032};

}  // namespace

const std::vector<MenuRow>& main_menu_rows() { return kMainMenu; }

// Pass a command id: the value 0 is MENU_POPUP and would match the first header, so a caller has
// to filter out the 0 of a toolbar separator. The text comes back as stored; 32802 yields its
// label with the (&S) mnemonic, a tab and Ctrl+S.
std::string main_menu_text(int id) {
    for (const MenuRow& r : kMainMenu)
        if (r.id == id && r.text) return r.text;
    for (const ExtraText& e : kExtraTexts)
        if (e.id == id) return e.text;
    return {};
}

// Works in two passes: a row with the id itself, then a submenu that belongs to the id. out is
// written on success alone, so the caller's earlier content survives a false result.
bool main_menu_text_big5(int id, std::string& out) {
    for (const MenuRow& r : kMainMenu) {
        if (r.id == id && r.text) {
            out = utf8_to_big5(r.text);
            return true;
        }
    }
    // A parent command whose variants make up a submenu has no row of its
    // own: its title is the text of the submenu's header.
    for (size_t i = 0; i + 1 < kMainMenu.size(); ++i) {
        const MenuRow& head = kMainMenu[i];
        const MenuRow& first = kMainMenu[i + 1];
        // A popup followed by a row of the same or a smaller depth has no children, so there is no
        // variant to ask about and it is passed over.
        if (head.id != MENU_POPUP || first.depth != head.depth + 1) continue;
        // One child is enough to identify the submenu. Asked for 33205, the search comes to the
        // header above 33251 and returns its text if mode_row(33251) names 33205 as the parent.
        const ModeRow* m = mode_row(first.id);
        if (m && m->parent == id) {
            out = utf8_to_big5(head.text);
            return true;
        }
    }
    return false;
}

// Toolbars need no loop of their own, because their button texts come from the menu rows and extra
// texts and their titles from kUiStringIds. Repeated labels stay in the list, which makes no
// difference to a check of the characters used.
std::vector<std::string> all_ui_texts() {
    std::vector<std::string> v;
    for (const MenuRow& r : kMainMenu)
        if (r.text) v.emplace_back(r.text);
    for (const ExtraText& e : kExtraTexts) v.emplace_back(e.text);
    // An id for which str_utf8 gives null is left out of the list.
    for (int id : kUiStringIds)
        if (const char* s = str_utf8(id)) v.emplace_back(s);
    return v;
}

const std::vector<ToolbarSpec>& toolbar_specs() { return kToolbars; }

// On false, head and items keep what the caller had in them; on true both are replaced, with the
// items in rising id order.
bool menu_resource_big5(int menu_id, std::string& head, std::vector<MenuItemText>& items) {
    // The menu resources the commands load by number: the object-snap popup
    // (its items the snap modes in index order) and the mode menus of the
    // arc, the circle, the polyline, the text, the character size, the
    // reverse, the scale, the copy, the property change and the join
    // commands, whose items are those of the Draw, Text, Shape, Edit and
    // polyline-edit submenus, and the deform command's mode names.
    struct Resource {
        int menu_id;
        const char* head;
        // Both ends are inclusive and the loop takes each integer between them, so the range must
        // have no gaps: bounds of 33251 and 33253 give three items, and a number without a text
        // would become an item with an empty label.
        int first, last;
    };
    // The menu numbers are unique and the first match ends the search, so the row order has no
    // effect. A new row also needs texts for its ids in kMainMenu or kExtraTexts.
    static const Resource kResources[] = {
        {166, "目標鎖定", ID_OSNAP_NONE, ID_OSNAP_LAST},
        {349, "弧", ID_DRAW_ARC_3P, ID_DRAW_ARC_CONT},
        {352, "圓", ID_DRAW_CIRCLE_RAD, ID_DRAW_CIRCLE_TTT},
        {353, "多重線", ID_DRAW_PLINE_LINE, ID_DRAW_PLINE_BEZIER4_CONT},
        {358, "橫向排列", ID_TEXT_HTEXT_LEFT, ID_TEXT_HTEXT_SPACE},
        {359, "直向排列", ID_TEXT_VTEXT_TOP, ID_TEXT_VTEXT_SPACE},
        {360, "弧形排列", ID_TEXT_ATEXT_CENTER, ID_TEXT_ATEXT_SER_CCW},
        {361, "符號花邊", ID_TEXT_SYMBOL_SINGLE, ID_TEXT_SYMBOL_BOUND},
        {362, "字高字寬", ID_SHAPE_SIZE_DEFINE, ID_SHAPE_SIZE_SEPARATE},
        {363, "反向排列", ID_SHAPE_REVERSE_HOR, ID_SHAPE_REVERSE_STRING},
        {354, "縮放", ID_EDIT_SCALE_SAME, ID_EDIT_SCALE_DWINDOW},
        {355, "複製", ID_EDIT_COPY_SINGLE, ID_EDIT_COPY_POLAR},
        {356, "更改", ID_EDIT_CHANGE_LAYER, ID_EDIT_CHANGE_FILLCOLOR},
        {357, "串接", ID_PEDIT_CHAIN_ONE, ID_PEDIT_CHAIN_MANUAL},
        {365, "變形", ID_DEFORM_MODE_FIRST, ID_DEFORM_MODE_LAST},
    };
    for (const Resource& r : kResources) {
        if (r.menu_id != menu_id) continue;
        head = utf8_to_big5(r.head);
        // Emptied first, so a vector reused from an earlier call does not keep its old items in
        // front of the new ones.
        items.clear();
        // Looks up the UTF-8 text and converts it instead of calling main_menu_text_big5, since
        // that function does not search kExtraTexts, where names such as the deform modes are
        // kept.
        for (int id = r.first; id <= r.last; ++id) items.push_back({id, utf8_to_big5(main_menu_text(id))});
        return true;
    }
    return false;
}
