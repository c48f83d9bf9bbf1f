/*
 * Gets the queues of the print server with a single IPP request and turns the flat attribute list
 * of the answer into LocalPrinter records. The attributes of a printer arrive one after another,
 * so a record is gathered across the loop and handed over when its group ends. Failures to
 * connect, to ask or to read the answer all come back as a nonzero IPP status with an empty list.
 */
#include "output/printq.h"

#include <cups/cups.h>

namespace {

const char* attr_text(ipp_attribute_t* a) {
    const char* s = a ? ippGetString(a, 0, nullptr) : nullptr;
    return s ? s : "";
}

}  // namespace

int list_local_printers(std::vector<LocalPrinter>& out) {
    out.clear();
    // The call blocks, and gives up connecting after 30000 milliseconds.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http) {
        const int st = cupsLastError();
        // The last CUPS error may still be a success code, so a failed connection is given an
        // error of its own; otherwise 0 could be returned.
        return st > IPP_STATUS_OK_EVENTS_COMPLETE ? st : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    }
    static const char* const wanted[] = {"printer-name", "printer-type", "device-uri", "printer-make-and-model"};
    ipp_t* req = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(sizeof wanted / sizeof wanted[0]), nullptr, wanted);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* resp = cupsDoRequest(http, req, "/");  // frees req
    int status = resp ? ippGetStatusCode(resp) : cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND) status = IPP_STATUS_OK;  // no queue at all
    if (resp && status <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        // One group of attributes per printer, separated by separator tags.
        LocalPrinter p;
        int type = 0;
        bool any = false;
        auto flush = [&] {
            // A group without a name or with the remote bit is dropped here; the record is cleared
            // either way, so nothing leaks into the next printer.
            if (any && !p.name.empty() && !(type & CUPS_PRINTER_REMOTE)) out.push_back(p);
            p = LocalPrinter{};
            type = 0;
            any = false;
        };
        for (ipp_attribute_t* a = ippFirstAttribute(resp); a; a = ippNextAttribute(resp)) {
            const char* name = ippGetName(a);
            if (!name || ippGetGroupTag(a) != IPP_TAG_PRINTER) {
                flush();
                continue;
            }
            any = true;
            const std::string n = name;
            if (n == "printer-name")
                p.name = attr_text(a);
            else if (n == "device-uri")
                p.device_uri = attr_text(a);
            else if (n == "printer-make-and-model")
                p.make_model = attr_text(a);
            else if (n == "printer-type")
                type = ippGetInteger(a, 0);
        }
        // The last printer need not be followed by a separator, so its record is pushed here.
        flush();
    } else if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        status = IPP_STATUS_ERROR_INTERNAL;
    }
    ippDelete(resp);
    httpClose(http);
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) out.clear();
    return status > IPP_STATUS_OK_EVENTS_COMPLETE ? status : 0;
}
