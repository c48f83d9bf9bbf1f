/*
 * Talks to the CUPS server through libcups, both to list the local queues and to send raw jobs.
 * The listing sends one IPP request and folds the flat run of attributes in the answer into one
 * LocalPrinter per printer. A RawPrintJob goes through start, any number of writes, then finish or
 * cancel. A positive job_ marks it as active, and http_ keeps the connection open over which the
 * document is streamed.
 */
#include "outkit/printq.h"

#include <cups/cups.h>

namespace {

const char* attr_text(ipp_attribute_t* a) {
    // ippGetString gives null for a value that is not text; the empty string returned instead can
    // be assigned to a std::string.
    const char* s = a ? ippGetString(a, 0, nullptr) : nullptr;
    return s ? s : "";
}

}  // namespace

int list_local_printers(std::vector<LocalPrinter>& out) {
    out.clear();
    // No print service running on this machine: it has no printer queues.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http) return 0;
    static const char* const wanted[] = {"printer-name", "printer-type", "device-uri", "printer-make-and-model"};
    ipp_t* req = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(sizeof wanted / sizeof wanted[0]), nullptr, wanted);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* resp = cupsDoRequest(http, req, "/");  // frees req
    int status = resp ? ippGetStatusCode(resp) : cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND) status = IPP_STATUS_OK;  // no queue at all
    // The service went away between the connection and the answer.
    if (!resp && status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) status = IPP_STATUS_OK;
    if (resp && status <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        // One group of attributes per printer, separated by separator tags.
        LocalPrinter p;
        int type = 0;
        bool any = false;
        // Stores the printer gathered so far, unless it is remote or has no name, and resets the
        // state. Without the reset of type, a remote flag could carry over to a next printer that
        // sends no type. A repeated call stores nothing, because any is false.
        auto flush = [&] {
            if (any && !p.name.empty() && !(type & CUPS_PRINTER_REMOTE)) out.push_back(p);
            p = LocalPrinter{};
            type = 0;
            any = false;
        };
        for (ipp_attribute_t* a = ippFirstAttribute(resp); a; a = ippNextAttribute(resp)) {
            const char* name = ippGetName(a);
            // Separators have no name, and the attributes ahead of the first printer belong to
            // another group; both end the current printer.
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
        // The last printer need not be followed by a separator, so it is stored here.
        flush();
    } else if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        status = IPP_STATUS_ERROR_INTERNAL;
    }
    ippDelete(resp);
    httpClose(http);
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) out.clear();
    return status > IPP_STATUS_OK_EVENTS_COMPLETE ? status : 0;
}

RawPrintJob::~RawPrintJob() {
    // cancel drops the connection itself; the second drop then finds http_ null and does nothing.
    if (active()) cancel();
    drop_connection();
}

void RawPrintJob::drop_connection() {
    if (http_) httpClose(static_cast<http_t*>(http_));
    http_ = nullptr;
}

bool RawPrintJob::start(const std::string& queue, const std::string& title) {
    // Starting again while a job is unfinished cancels that job first.
    if (active()) cancel();
    drop_connection();
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http) return false;
    http_ = http;
    const int id = cupsCreateJob(http, queue.c_str(), title.c_str(), 0, nullptr);
    if (id <= 0) {
        drop_connection();
        return false;
    }
    if (cupsStartDocument(http, queue.c_str(), id, title.c_str(), CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
        // job_ is not set yet, so cancel() would do nothing here. The created job is cancelled by
        // its id, over the default connection, after its own has been closed.
        drop_connection();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
        return false;
    }
    // Set only once both the job and its document are accepted, so active() stays false after a
    // failed start.
    queue_ = queue;
    job_ = id;
    return true;
}

bool RawPrintJob::write(const char* data, size_t size) {
    if (!active()) return false;
    // An empty write counts as success without calling the library.
    return size == 0 ||
           cupsWriteRequestData(static_cast<http_t*>(http_), data, size) == HTTP_STATUS_CONTINUE;
}

bool RawPrintJob::finish() {
    if (!active()) return false;
    const ipp_status_t st = cupsFinishDocument(static_cast<http_t*>(http_), queue_.c_str());
    // Cleared even when the server refused the document, so neither a later cancel() nor the
    // destructor cancels this job.
    job_ = 0;
    drop_connection();
    return st <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

void RawPrintJob::cancel() {
    if (!active()) return;
    // The document stays unfinished: its connection is dropped, so the
    // server never starts it, and the job is cancelled on another one.
    const int id = job_;
    job_ = 0;
    drop_connection();
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), id, 0);
}
