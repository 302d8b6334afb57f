// Draws the application's logo, an amber start arrow on a rounded blue
// panel, into an icon file with the six 4:3 sizes as 32-bit DIB images.
// A build-time tool for the host: integer arithmetic only, so the icon is
// the same on every machine.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Renders one picture at each listed size and packs the results into a single icon file. main has
// draw build each image: draw scales the shape with make_canvas, tests sample points with in_panel
// and in_arrow, and averages the hits into a pixel's colour and alpha. Every image is finished
// before the directory is written, because a directory entry needs its image's byte count and
// offset.
struct size_4_3 {
    int width;
    int height;
};

// A directory entry stores each side in a single byte, so keep every side at 255 or below. The
// order here is also the order of the entries and images in the file.
const size_4_3 icon_sizes[] = { { 16, 12 }, { 32, 24 }, { 46, 36 }, { 62, 48 }, { 125, 95 }, { 248, 190 } };

// Sub-sample grid: 4 x 4 samples a pixel, at the centres of an 8-unit cell.
const int units = 8;
// Must match the 4 by 4 loops in draw, since alpha is covered * 255 / samples: 16 hits give 255, 8
// give 127.
const int samples = 16;

// Low byte first, as the icon format wants, whatever the host's own byte order: 0x0128 goes out as
// 28 01.
void put16(std::vector<uint8_t> &out, unsigned value)
{
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

void put32(std::vector<uint8_t> &out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Cross product of a-to-b and a-to-p. With y pointing down it is positive when p lies to the right
// of the walk from a to b, and zero on the line.
int64_t edge(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

struct canvas {
    int64_t width, height, radius;
    int64_t ax, ay, bx, by, cx, cy;
};

// Divisions round down. For 16 x 12 the canvas is 128 x 96 units, the radius 19, and the arrow's
// corners are (47, 21), (47, 74) and (89, 48).
canvas make_canvas(size_4_3 size)
{
    canvas c;
    c.width = size.width * units;
    c.height = size.height * units;
    c.radius = c.height * 20 / 100;
    // The arrow points right, a little right of centre to look balanced.
    c.ax = c.width * 37 / 100;
    c.ay = c.height * 22 / 100;
    c.bx = c.width * 37 / 100;
    c.by = c.height * 78 / 100;
    c.cx = c.width * 70 / 100;
    c.cy = c.height * 50 / 100;
    return c;
}

bool in_panel(const canvas &c, int64_t x, int64_t y)
{
    int64_t r = c.radius;
    // Clamping to the rectangle inset by the radius gives the nearest point of that inner
    // rectangle; the sample is inside if it is within r of it. With r = 19, sample (1, 1) gives
    // 18² + 18² = 648 > 361, so the corner is cut.
    int64_t nx = x < r ? r : (x > c.width - r ? c.width - r : x);
    int64_t ny = y < r ? r : (y > c.height - r ? c.height - r : y);
    return (x - nx) * (x - nx) + (y - ny) * (y - ny) <= r * r;
}

bool in_arrow(const canvas &c, int64_t x, int64_t y)
{
    // Clockwise in screen coordinates (y down): all three edges agree.
    int64_t e1 = edge(c.ax, c.ay, c.cx, c.cy, x, y);
    int64_t e2 = edge(c.cx, c.cy, c.bx, c.by, x, y);
    int64_t e3 = edge(c.bx, c.by, c.ax, c.ay, x, y);
    return e1 >= 0 && e2 >= 0 && e3 >= 0;
}

// One image: the DIB header, the colour rows and the mask rows, bottom up.
std::vector<uint8_t> draw(size_4_3 size)
{
    canvas c = make_canvas(size);
    // Mask rows hold one bit a pixel, padded to 4 bytes: a width of 46 takes 8 bytes.
    int mask_stride = ((size.width + 31) / 32) * 4;
    std::vector<uint8_t> colour, mask(static_cast<size_t>(mask_stride) * size.height, 0);
    for (int row = size.height - 1; row >= 0; row--) {
        for (int column = 0; column < size.width; column++) {
            int covered = 0, red = 0, green = 0, blue = 0;
            for (int sy = 0; sy < 4; sy++) {
                for (int sx = 0; sx < 4; sx++) {
                    int64_t x = column * units + sx * 2 + 1;
                    int64_t y = row * units + sy * 2 + 1;
                    if (!in_panel(c, x, y))
                        continue;
                    covered++;
                    if (in_arrow(c, x, y)) {
                        red += 0xFF, green += 0xB3, blue += 0x1A;
                    } else {
                        // Top to bottom, a lighter blue into a deeper one.
                        int64_t t = y * 256 / c.height;
                        // The weights add up to 256, and y stays below the height, so t is at most
                        // 255 and no channel overflows.
                        red += static_cast<int>((0x2F * (256 - t) + 0x17 * t) / 256);
                        green += static_cast<int>((0x7A * (256 - t) + 0x45 * t) / 256);
                        blue += static_cast<int>((0xC4 * (256 - t) + 0x80 * t) / 256);
                    }
                }
            }
            // A pixel without a hit is set in the mask, leftmost pixel in the highest bit.
            // Handling it apart also keeps the divisions below from dividing by zero.
            if (covered == 0) {
                colour.insert(colour.end(), { 0, 0, 0, 0 });
                int mask_row = size.height - 1 - row;
                mask[static_cast<size_t>(mask_row) * mask_stride + column / 8] |=
                    static_cast<uint8_t>(0x80 >> (column % 8));
            } else {
                // Divided by the hits, not by 16, so edge pixels keep their full colour and only
                // alpha fades them. The byte order is blue, green, red, alpha.
                colour.push_back(static_cast<uint8_t>(blue / covered));
                colour.push_back(static_cast<uint8_t>(green / covered));
                colour.push_back(static_cast<uint8_t>(red / covered));
                colour.push_back(static_cast<uint8_t>(covered * 255 / samples));
            }
        }
    }

    std::vector<uint8_t> image;
    put32(image, 40);
    put32(image, static_cast<uint32_t>(size.width));
    // An icon's DIB header counts the colour and mask rows together, hence twice the height.
    put32(image, static_cast<uint32_t>(size.height * 2));
    put16(image, 1);
    put16(image, 32);
    put32(image, 0);
    put32(image, static_cast<uint32_t>(colour.size() + mask.size()));
    put32(image, 0);
    put32(image, 0);
    put32(image, 0);
    put32(image, 0);
    image.insert(image.end(), colour.begin(), colour.end());
    image.insert(image.end(), mask.begin(), mask.end());
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
        return 2;
    }
    const size_t count = sizeof icon_sizes / sizeof icon_sizes[0];
    std::vector<std::vector<uint8_t>> images;
    for (size_4_3 size : icon_sizes)
        images.push_back(draw(size));

    std::vector<uint8_t> file;
    put16(file, 0);
    put16(file, 1);
    put16(file, count);
    // Image data starts behind the 6-byte header and six 16-byte entries, at 102. The first image
    // has 40 + 768 + 48 = 856 bytes, so the second starts at 958.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * count);
    for (size_t i = 0; i < count; i++) {
        file.push_back(static_cast<uint8_t>(icon_sizes[i].width));
        file.push_back(static_cast<uint8_t>(icon_sizes[i].height));
        file.push_back(0);
        file.push_back(0);
        put16(file, 1);
        put16(file, 32);
        put32(file, static_cast<uint32_t>(images[i].size()));
        put32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const std::vector<uint8_t> &image : images)
        file.insert(file.end(), image.begin(), image.end());

    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // Closing flushes buffered bytes and can fail by itself. It comes first in the condition so
    // that the file is closed after a short write too.
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
