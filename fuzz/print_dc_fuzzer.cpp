// The printing API driven by arbitrary bytes: pages, StretchDIBits with any rectangles and small DIBs of every
// depth, world transforms, paper changes and aborts, on a printer DC whose XPS driver writes a real package
// (on /dev/shm, so committing a file stays cheap). Every call must fail cleanly or succeed; nothing may leak.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "winapi/gdi/dc.h"
#include "winapi/gdi/gdi.h"
#include "xps/xps_driver.h"

namespace {

// Reads the fuzz input as a stream of small values. Past the end every read yields zero, so an
// operation cut short still runs with zeros, and Empty ends the main loop.
class Bytes {
public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  // Two consecutive bytes form one signed 16-bit value.
  int16_t S16() { return static_cast<int16_t>(U8() | (U8() << 8)); }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Built once per process: a directory named after the process id, under /dev/shm when it is
// writable and /tmp otherwise, so parallel fuzzing processes never share an output file.
std::string OutputPath() {
  static std::string path;
  if (path.empty()) {
    std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    dir += "/tessaly-print-fuzz-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    path = dir + "/out.xps";
  }
  return path;
}

// A sheet whose whole area is printable, at 600 dpi in both directions.
PrinterDeviceSetup Paper(int widthDots, int heightDots) {
  PrinterDeviceSetup s;
  s.driverName = "fuzz";
  s.dpiX = s.dpiY = 600;
  s.paperWidthDots = s.printableWidthDots = widthDots;
  s.paperHeightDots = s.printableHeightDots = heightDots;
  return s;
}

void DrawDib(HDC dc, Bytes& in) {
  static const int kBits[] = {1, 4, 8, 24};
  // Picks one of four depths and a size of 1 to 16 pixels each way.
  const int bits = kBits[in.U8() % 4];
  const int width = 1 + in.U8() % 16, height = 1 + in.U8() % 16;
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  // A set low bit makes the height negative, which gives a top-down DIB.
  header.biHeight = (in.U8() & 1) ? -height : height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bits);
  header.biCompression = BI_RGB;
  // biClrUsed takes any value from 0 to 255, including counts beyond a low depth's palette.
  header.biClrUsed = in.U8();
  memcpy(info.data(), &header, sizeof header);
  // The colour table is a fixed byte pattern spanning 256 entries, so any biClrUsed stays inside
  // the buffer.
  for (size_t i = sizeof header; i < info.size(); ++i) info[i] = static_cast<uint8_t>(i * 37);
  // Rows round up to whole 32-bit words: 5 pixels at 4 bits are 20 bits, one word, 4 bytes.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  std::vector<uint8_t> pixels(stride * height);
  for (uint8_t& b : pixels) b = in.U8();
  // The destination takes any 16-bit values, while the source rectangle is limited to -128..127,
  // so it may be negative or reach past the 16-pixel DIB.
  StretchDIBits(dc, in.S16(), in.S16(), in.S16(), in.S16(), static_cast<int8_t>(in.U8()),
                static_cast<int8_t>(in.U8()), static_cast<int8_t>(in.U8()), static_cast<int8_t>(in.U8()),
                pixels.data(), reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Bytes in(data, size);
  const std::string output = OutputPath();
  // ResetDCA takes its paper from dmPaperWidth/dmPaperLength in tenths of a millimetre, capped to keep pages small.
  gdi::PaperResolver resolve = [](const DEVMODEA* dm, PrinterDeviceSetup* out) -> BOOL {
    // Non-positive sizes are refused; the rest wrap into 1 to 3000 dots, e.g. a width of 5000
    // gives 2001.
    if (dm == nullptr || dm->dmPaperWidth <= 0 || dm->dmPaperLength <= 0) return FALSE;
    *out = Paper(1 + dm->dmPaperWidth % 3000, 1 + dm->dmPaperLength % 3000);
    return TRUE;
  };
  HDC dc = gdi::CreatePrinterDC(std::make_unique<xps::XpsDriver>(), Paper(1000, 1400), "fuzz", resolve);
  DOCINFOA doc{sizeof(DOCINFOA), "fuzz <doc> &", output.c_str(), nullptr, 0};
  StartDocA(dc, &doc);
  while (!in.Empty()) {
    // Eight operations are chosen by the next byte, and each reads its own arguments from the
    // stream.
    switch (in.U8() % 8) {
      case 0:
        StartPage(dc);
        break;
      case 1:
        EndPage(dc);
        break;
      case 2:
        DrawDib(dc, in);
        break;
      case 3: {
        SetGraphicsMode(dc, GM_ADVANCED);
        // The matrix terms are 8.8 fixed-point, about -128 to 128, and the offsets are whole
        // units.
        XFORM x{in.S16() / 256.0f, in.S16() / 256.0f, in.S16() / 256.0f, in.S16() / 256.0f,
                static_cast<float>(in.S16()), static_cast<float>(in.S16())};
        SetWorldTransform(dc, &x);
        break;
      }
      case 4: {
        // Resets the world transform before compatible mode is chosen again, then maps a device
        // point back through the current mapping.
        ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
        SetGraphicsMode(dc, GM_COMPATIBLE);
        POINT p{in.S16(), in.S16()};
        DPtoLP(dc, &p, 1);
        break;
      }
      case 5: {
        DEVMODEA dm{};
        dm.dmSize = sizeof dm;
        dm.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
        dm.dmPaperWidth = in.S16();
        dm.dmPaperLength = in.S16();
        ResetDCA(dc, &dm);
        break;
      }
      case 6:
        // A fresh document is started after the abort, so the operations that follow still have a
        // job to act on.
        AbortDoc(dc);
        StartDocA(dc, &doc);
        break;
      default:
        SetStretchBltMode(dc, in.U8() % 6);
        break;
    }
  }
  // Closes whatever page and document the stream left open, frees the DC and deletes the package,
  // so the next run's path starts empty.
  EndPage(dc);
  EndDoc(dc);
  DeleteDC(dc);
  unlink(output.c_str());
  return 0;
}
