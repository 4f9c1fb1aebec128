#pragma once
// Axis-aligned float rectangle: corner (x, y) and size; serialized as "Rectf".

struct Rectf
{
    float x, y, width, height;

    constexpr Rectf() : x(0.0f), y(0.0f), width(0.0f), height(0.0f) {}
    constexpr Rectf(float inX, float inY, float inWidth, float inHeight)
        : x(inX), y(inY), width(inWidth), height(inHeight) {}

    float GetXMax() const { return x + width; }
    float GetYMax() const { return y + height; }

    // This becomes the overlap with other; a side without overlap gets size 0, never negative.
    void Intersect(const Rectf& other)
    {
        float newX = other.x > x ? other.x : x;
        float newY = other.y > y ? other.y : y;
        float right = x + width, otherRight = other.x + other.width;
        float top = y + height, otherTop = other.y + other.height;
        float newWidth = (otherRight < right ? otherRight : right) - newX;
        float newHeight = (otherTop < top ? otherTop : top) - newY;
        x = newX;
        y = newY;
        width = newWidth < 0.0f ? 0.0f : newWidth;
        height = newHeight < 0.0f ? 0.0f : newHeight;
    }

    // The left and top edges are inside, the right and bottom edges outside.
    bool Contains(float px, float py) const
    {
        return px >= x && px < x + width && py >= y && py < y + height;
    }

    bool operator==(const Rectf& r) const { return x == r.x && y == r.y && width == r.width && height == r.height; }
    bool operator!=(const Rectf& r) const { return !(*this == r); }

    static const Rectf zero;
};

inline constexpr Rectf Rectf::zero{0.0f, 0.0f, 0.0f, 0.0f};
