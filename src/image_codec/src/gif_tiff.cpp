// GIF through giflib, TIFF through libtiff: the first picture of the file,
// as 8-bit RGBA with straight alpha.
#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vexlo/image_codec/image_codec.h"

namespace vexlo::capture {
namespace {

// Decodes the first picture of a GIF or TIFF by giving giflib and libtiff callbacks that read from
// a cursor over memory. Both paths take the picture's size from the headers and check it before
// allocating pixels. The GIF path walks the records up to the first image and paints palette
// colours row by row onto a transparent canvas; the TIFF path takes a whole raster from the
// library and undoes its alpha multiplication. The cursor is declared before the library handle,
// so it outlives the handle that points at it.
constexpr const char* kReaderError = "IMAGE";

// The test on each side comes first so that the product cannot wrap: two sides below 2^30 give
// less than 2^62 bytes. A picture of exactly the limit passes, such as 16384 x 8192 x 4 =
// 536870912 bytes.
Status check_decoded_size(std::uint64_t width, std::uint64_t height, const char* format) {
  if (width == 0 || height == 0) return make_error(kReaderError, std::string(format) + ": the image has no pixels");
  if (width > 0xFFFFFFFFull / 4 || height > 0xFFFFFFFFull / 4 || width * height * 4 > kDecodeAllocationLimit)
    return make_error(kReaderError, std::string(format) + ": the image exceeds the 512 MiB decoding limit");
  return {};
}

// The file's bytes as the libraries read them: a cursor over memory.
struct MemoryFile {
  std::string_view bytes;
  // Never beyond bytes.size(): the readers subtract it from the size without a check for wrapping.
  std::size_t at = 0;
};

// Gives fewer bytes than wanted at the end of the data, which giflib takes as a read error; a
// negative request counts as zero.
int read_gif_bytes(GifFileType* gif, GifByteType* into, int wanted) {
  auto* file = static_cast<MemoryFile*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 0)), file->bytes.size() - file->at);
  std::memcpy(into, file->bytes.data() + file->at, n);
  file->at += n;
  return static_cast<int>(n);
}

Error gif_error(int code) {
  // giflib returns null for a code it does not know, hence the fallback text.
  const char* text = GifErrorString(code);
  return make_error(kReaderError, std::string("GIF: ") + (text != nullptr ? text : "the file cannot be read"));
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// Reads the first image's rows (in their interlaced order when it is
// interlaced) and draws them at its place on the screen.
Status draw_first_gif_image(GifFileType* gif, int transparent, RgbaImage& out) {
  const GifImageDesc& desc = gif->Image;
  // Negative sides are clamped to zero and so refused here, before desc.Width sizes the row
  // buffer.
  VX_TRY(check_decoded_size(static_cast<std::uint64_t>(std::max(desc.Width, 0)),
                    static_cast<std::uint64_t>(std::max(desc.Height, 0)), "GIF"));
  // The image's own colour table takes precedence over the one shared by the whole file.
  const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (colours == nullptr) return make_error(kReaderError, "GIF: the image has no colour table");
  std::vector<GifPixelType> row(static_cast<std::size_t>(desc.Width));
  const auto draw_row = [&](int y) {
    // Positions are 64-bit because offset plus row could overflow an int. The image may reach past
    // the screen; what lies outside is clipped, not an error.
    const std::int64_t top = std::int64_t{desc.Top} + y;
    if (top < 0 || top >= out.height) return;
    for (int x = 0; x < desc.Width; ++x) {
      const std::int64_t left = std::int64_t{desc.Left} + x;
      const int index = row[static_cast<std::size_t>(x)];
      // Skipped pixels keep the canvas's zero bytes, so they stay fully transparent. This covers
      // the transparent index and an index past the end of the colour table, which would otherwise
      // read outside Colors.
      if (left < 0 || left >= out.width || index == transparent || index >= colours->ColorCount) continue;
      std::uint8_t* p = out.pixels.data() + (static_cast<std::size_t>(top) * out.width + static_cast<std::size_t>(left)) * 4;
      const GifColorType& c = colours->Colors[index];
      p[0] = c.Red;
      p[1] = c.Green;
      p[2] = c.Blue;
      p[3] = 255;
    }
  };
  // The pixel data is one compressed stream, so a row must be read even when draw_row then clips
  // it entirely.
  const auto read_row = [&](int y) -> Status {
    if (DGifGetLine(gif, row.data(), desc.Width) == GIF_ERROR) return gif_error(gif->Error);
    draw_row(y);
    return {};
  };
  if (desc.Interlace) {
    // Rows arrive in four passes. With a height of 10 they are 0 and 8, then 4, then 2 and 6, then
    // 1, 3, 5, 7 and 9.
    constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) VX_TRY(read_row(y));
  } else {
    for (int y = 0; y < desc.Height; ++y) VX_TRY(read_row(y));
  }
  return {};
}

}  // namespace

Result<RgbaImage> decode_gif(std::string_view bytes) {
  MemoryFile file{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&file, read_gif_bytes, &error));
  if (!gif) return gif_error(error);
  // The first image, on a transparent screen of the file's size; later
  // frames of an animation are not read.
  RgbaImage out;
  // This value is -1, which no palette index equals, so without a control block nothing is treated
  // as transparent.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return gif_error(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return make_error(kReaderError, "GIF: the file holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return gif_error(gif->Error);
      GraphicsControlBlock control;
      // The first byte of a block is its length. A later control block before the image replaces
      // an earlier one, and one without transparency sets the value back to none.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        transparent = control.TransparentColor;
      // The remaining sub-blocks must be read until giflib gives null, or the next record type
      // would be read from the middle of the extension.
      while (block != nullptr)
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return gif_error(gif->Error);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_error(gif->Error);
    // A file that gives no usable screen size gets a canvas as large as its first image.
    const bool screen = gif->SWidth > 0 && gif->SHeight > 0;
    const std::uint64_t width = static_cast<std::uint64_t>(screen ? gif->SWidth : std::max(gif->Image.Width, 0));
    const std::uint64_t height = static_cast<std::uint64_t>(screen ? gif->SHeight : std::max(gif->Image.Height, 0));
    VX_TRY(check_decoded_size(width, height, "GIF"));
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.pixels.assign(static_cast<std::size_t>(width * height * 4), 0);
    // The canvas is then the image itself, so an offset would push part of it out of view. The
    // drawing function reads these same fields.
    if (!screen) {
      gif->Image.Left = 0;
      gif->Image.Top = 0;
    }
    VX_TRY(draw_first_gif_image(gif.get(), transparent, out));
    return out;
  }
}

namespace {

tmsize_t read_tiff_bytes(thandle_t handle, void* into, tmsize_t wanted) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (wanted <= 0 || file->at >= file->bytes.size()) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted), file->bytes.size() - file->at);
  std::memcpy(into, file->bytes.data() + file->at, n);
  file->at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t write_no_tiff_bytes(thandle_t, void*, tmsize_t) { return 0; }
// Seeking past the end is allowed: in a 100-byte file, a seek to 250 returns 250 but leaves the
// cursor at 100, so the next read gives 0 bytes. A sum that wraps around 64 bits returns -1 and
// leaves the cursor alone.
toff_t seek_tiff(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  std::uint64_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
  const std::uint64_t to = base + offset;
  if (to < base) return static_cast<toff_t>(-1);
  file->at = static_cast<std::size_t>(std::min<std::uint64_t>(to, file->bytes.size()));
  return to;
}
// There is nothing to release: the bytes belong to the caller and the cursor to decode_tiff.
int close_tiff(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Zero means no mapping is available, so libtiff goes through the read and seek callbacks.
int map_no_tiff(thandle_t, void**, toff_t*) { return 0; }
void unmap_no_tiff(thandle_t, void*, toff_t) {}

// The library's first error of this file, kept for the reply; warnings go
// unheard.
int keep_tiff_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* message = static_cast<std::string*>(user);
  if (message->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *message = text;
  }
  // Nonzero tells libtiff the error is dealt with, so its global handler is not called as well.
  return 1;
}
int ignore_tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

Error tiff_error(const std::string& message) {
  return make_error(kReaderError, "TIFF: " + (message.empty() ? std::string("the file cannot be read") : message));
}

}  // namespace

Result<RgbaImage> decode_tiff(std::string_view bytes) {
  MemoryFile file{bytes};
  // The error handler writes here through a raw pointer for as long as the handle lives, so this
  // must stay declared before `tiff`.
  std::string message;
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  if (!options) return tiff_error("out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_tiff_error, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_tiff_warning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kDecodeAllocationLimit));
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("memory", "rm", &file, read_tiff_bytes, write_no_tiff_bytes,
                                                           seek_tiff, close_tiff, tiff_size, map_no_tiff,
                                                           unmap_no_tiff, options.get()));
  if (!tiff) return tiff_error(message);
  // A file without these tags leaves the zeros in place, and the size check then refuses it.
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  VX_TRY(check_decoded_size(width, height, "TIFF"));
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  // The orientation argument asks for rows from the top down, as RgbaImage needs. The final 0
  // tells libtiff to carry on after a read error, so a damaged file can still give a partial
  // picture.
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
    return tiff_error(message);
  // The library hands colour multiplied by alpha; the program's pictures
  // carry it straight.
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(raster.size() * 4);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t a = TIFFGetA(raster[i]);
    // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha
    // 0 would divide by zero, and a colour above its alpha would pass 255, hence the two guards.
    const auto straight = [a](std::uint32_t c) {
      return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    std::uint8_t* p = out.pixels.data() + i * 4;
    p[0] = straight(TIFFGetR(raster[i]));
    p[1] = straight(TIFFGetG(raster[i]));
    p[2] = straight(TIFFGetB(raster[i]));
    p[3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

}  // namespace vexlo::capture
