// The program's pictures, kept as PNG in its resources, as bitmaps with an
// alpha channel, and drawn over whatever lies beneath them.
#pragma once

#include <windows.h>

namespace sliverton::win {

class Picture {
public:
    Picture() = default;
    // The PNG stored under `id` (RCDATA); an empty picture when it can't be read.
    explicit Picture(int id);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool Empty() const { return bitmap_ == nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void Draw(HDC dc, int x, int y) const;

private:
    HBITMAP bitmap_ = nullptr;  // 32 bits a pixel, premultiplied
    int width_ = 0;
    int height_ = 0;
};

}  // namespace sliverton::win
