#pragma once
// Row streams over rasters in memory: a source whose rows are all there, and a sink that
// collects the result into a new raster.
#include <cstring>

#include "methods/row_streams.h"

class ImageSource : public RowSource {
public:
    explicit ImageSource(Image& image) : image_(image) {}
    std::int32_t Width() const override { return image_.width; }
    std::int32_t Height() const override { return image_.height; }
    bool Keep(std::int32_t, std::int32_t) override { return true; }
    bool Reach(std::int32_t) override { return true; }
    RowsView Window(std::int32_t first, std::int32_t last) override {
        return RowsView{image_.Row(first), image_.width, last - first};
    }
    void Release(std::int32_t) override {}
    Image& Raster() override { return image_; }

private:
    Image& image_;
};

class ImageSink : public RowSink {
public:
    bool Start(std::int32_t width, std::int32_t height) override {
        result = AllocateImage(width, height);
        next_ = 0;
        return static_cast<bool>(result);
    }
    void Put(SourceRowPointers rows, std::int32_t count) override {
        for (std::int32_t i = 0; i < count; ++i) std::memcpy(result.Row(next_++), rows[i], result.RowBytes());
    }

    Image result;

private:
    std::int32_t next_ = 0;
};
