// Port codes: every machine connection is stored as one integer.
//   100-131  serial port COM1-COM32
//   200-202  parallel port LPT1-LPT3
//   300-331  USB printer port USB001-USB032
//   400-431  a printer chosen by name ("ByPrinter")
// Older settings stored a position 0-14 in a fixed port list instead; that
// value is mapped to a code first.  Invalid codes become 100 (COM1).
#pragma once

#include <string>
#include <vector>

enum PortKind { PORT_SERIAL = 0, PORT_PARALLEL = 1, PORT_USB = 2, PORT_PRINTER = 3 };

extern const int port_kind_max[4];
extern const char* const port_name_formats[4];
extern const int port_legacy_table[15];

class CPortCode {
public:
    CPortCode() = default;
    explicit CPortCode(int code) { Set(code); }
    virtual ~CPortCode() = default;

    int code = 100;

    // The legacy mapping of a stored value (0-14 through port_legacy_table;
    // anything else unchanged).
    static int MapLegacy(int v);
    // 1 when the (mapped) value lies in one of the four ranges.
    static int IsValidCode(int v);

    // Maps, replaces an invalid code by 100 and stores it.  Returns 0.
    int Set(int v);
    // The same on the stored code; returns it.
    int Normalize();
    // 1 when the stored code (legacy-mapped) is valid.
    int IsValid() const { return IsValidCode(code); }
    // 1 when the stored code is a serial port (100-131).
    int IsSerial() const { return code >= 100 && code <= 131 ? 1 : 0; }
    // The zero-based port number: the code modulo 100.
    int PortIndex() const { return code % 100; }
    // kind = code / 100 - 1 (0 when outside 0-3); index = code % 100 (0 when
    // negative or not below the kind's port count).  Returns the index.
    int Split(int* kind, int* index) const;
    // The port name of kind and index ("COM3", "LPT1", "USB002",
    // "ByPrinter"); out-of-range values become 0.  The text is shared by all
    // callers and overwritten by the next call.
    static const char* Format(int kind, int index);
};

// 1 for a valid code (or legacy value) in 300-331; an invalid code counts as
// COM1 and gives 0.
int is_usb_port(int code);

// A list of texts with a search that ignores letter case.
class CNoCaseStringArray {
public:
    std::vector<std::string> items;
    // Index of the first element equal to s ignoring case; -1 when none.
    int FindNoCase(const char* s) const;
    int GetSize() const { return static_cast<int>(items.size()); }
    int Add(const std::string& s) {
        items.push_back(s);
        return GetSize() - 1;
    }
    void RemoveAll() { items.clear(); }
};

// A port code with the names of the local printers.
class CPrinterList : public CPortCode {
public:
    std::string text;
    CNoCaseStringArray names;
    // Empties the names and lists the local printer queues into them, in the
    // server's order.  Returns their number.  A machine without queues, or
    // without a print service, gives an empty list and no message; a
    // service that refuses the request gives an empty list after an error
    // box saying so.
    int Fill();
};
