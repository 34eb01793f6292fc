/*
 * Decodes a PNG resource through WIC into a 32-bit bitmap with premultiplied alpha and blends it
 * onto a device context. The constructor does all the decoding and sets the members last, so a
 * failure at any step leaves an empty picture of zero size, which Draw skips. COM has to be
 * initialised on the thread before a picture is built from an id.
 */
#include "pictures.h"

#include <wincodec.h>

namespace sliverton::win {

namespace {

// Holds one COM reference.
template <typename T>
class Com {
public:
    ~Com() {
        if (p_) p_->Release();
    }
    // Hands the slot to a call that fills it. A pointer already held would be overwritten without
    // a Release, so each holder is filled once.
    T** operator&() { return &p_; }
    T* operator->() const { return p_; }
    T* Get() const { return p_; }

private:
    T* p_ = nullptr;
};

}  // namespace

Picture::Picture(int id) {
    HRSRC res = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL loaded = res ? ::LoadResource(nullptr, res) : nullptr;
    auto* data = static_cast<BYTE*>(loaded ? ::LockResource(loaded) : nullptr);
    if (!data) return;

    Com<IWICImagingFactory> factory;
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
    Com<IWICFormatConverter> converter;
    UINT w = 0, h = 0;
    // Each step needs the object made before it, and || stops at the first failure. The stream
    // reads the resource in place; it stays mapped while the module is loaded.
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(data, ::SizeofResource(nullptr, res))) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0.0, WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0)
        return;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(w);
    info.bmiHeader.biHeight = -static_cast<LONG>(h);  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return;
    // Rows of 32-bit pixels need no padding, so a 32 x 32 picture has a stride of 128 bytes and
    // 4096 bytes in all.
    if (FAILED(converter->CopyPixels(nullptr, w * 4, w * h * 4, static_cast<BYTE*>(bits)))) {
        ::DeleteObject(bitmap);
        return;
    }
    bitmap_ = bitmap;
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
}

Picture::~Picture() {
    if (bitmap_) ::DeleteObject(bitmap_);
}

void Picture::Draw(HDC dc, int x, int y) const {
    if (!bitmap_) return;
    HDC source = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(source, bitmap_);
    // 255 adds no fading of its own, so only the pixels' alpha counts; AC_SRC_ALPHA expects the
    // premultiplied colours the converter made.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::AlphaBlend(dc, x, y, width_, height_, source, 0, 0, width_, height_, blend);
    ::SelectObject(source, old);
    ::DeleteDC(source);
}

}  // namespace sliverton::win
