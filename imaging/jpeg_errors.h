#pragma once
// libjpeg's errors as the imaging layer takes them: every error jumps back to the caller's setjmp, a stream
// that ends before its last scan is an error too (a damaged file, not a picture with a grey tail), and
// nothing is ever printed. Include after the platform types and before nothing else of libjpeg's.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace imaging {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] inline void OnJpegError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
inline void OnJpegEmit(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnJpegError(cinfo);
}
inline void OnJpegMessage(j_common_ptr) {}

// Points cinfo at `error` with the handlers above; the caller sets error.jump before calling into libjpeg.
inline void RouteJpegErrors(jpeg_decompress_struct& cinfo, JpegError& error) {
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  error.manager.emit_message = OnJpegEmit;
  error.manager.output_message = OnJpegMessage;
}

}  // namespace imaging
