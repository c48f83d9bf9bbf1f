// The raster-to-vector library's export.
#include "dorvik/rtvcore.h"
#include "plugins/exports.h"
#include "plugins/mv_export.h"

MV_EXPORT int RTVImageFile(const void* param) {
    RtvRequest req;
    if (!rtv_read_param(param, &req)) {
        rtv_error_box(RTV_NO_IMAGE);
        return RTV_NO_IMAGE;
    }
    RtvProgress quiet;
    return rtv_vectorise(req, quiet);
}
MV_EXPORT_CHECK(RTVImageFile, RTVImageFile_fn);
