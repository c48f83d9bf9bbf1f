#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "outkit/portcode.h"
#include "platform/msgbox.h"
#include "tests/support/cups_server.h"

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(PrinterList, FillListsTheQueuesOfTheServer) {
    CupsServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    server.use();
    RawListener printer;
    ASSERT_TRUE(printer.ok());

    // No queue yet: an empty list, and no failure to report.
    CPrinterList list;
    list.names.Add("left over");
    EXPECT_EQ(list.Fill(), 0);
    EXPECT_EQ(list.names.GetSize(), 0);
    EXPECT_TRUE(msg_capture().boxes.empty());

    for (const char* q : {"Plotter_A", "cutter-b", "Vinyl3"})
        ASSERT_TRUE(server.add_raw_queue(q, printer.uri())) << server.error();
    EXPECT_EQ(list.Fill(), 3);
    EXPECT_EQ(sorted(list.names.items), (std::vector<std::string>{"Plotter_A", "Vinyl3", "cutter-b"}));
    EXPECT_EQ(list.names.FindNoCase("CUTTER-B"), list.names.FindNoCase("cutter-b"));
    EXPECT_GE(list.names.FindNoCase("vinyl3"), 0);
    // Filling again replaces the list.
    EXPECT_EQ(list.Fill(), 3);
    EXPECT_EQ(list.names.GetSize(), 3);
    EXPECT_TRUE(msg_capture().boxes.empty());
}

// A machine where no print service runs has no queues: the printer lists
// of the set-up dialogs are empty and nothing is shown.
TEST(PrinterList, FillWithoutServerGivesAnEmptyListQuietly) {
    char tmpl[] = "/tmp/mv-noserver.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    {
        CupsServerScope none(std::string(tmpl) + "/cups.sock");
        CPrinterList list;
        list.names.Add("left over");
        EXPECT_EQ(list.Fill(), 0);
        EXPECT_EQ(list.names.GetSize(), 0);
    }
    std::filesystem::remove_all(tmpl);
    EXPECT_TRUE(msg_capture().boxes.empty()) << msg_capture().boxes[0].text;
}

}  // namespace
