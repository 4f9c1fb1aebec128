#pragma once
// The old serialized camera and projector viewport record ("m_Viewport").

struct CameraViewportData
{
    float orthographicSize;
    float nearClip;
    float farClip;
    float fieldOfView; // degrees
    float aspect;
    bool orthographic;

    CameraViewportData() { Init(); }

    // 100, 0.1, 1000, 47, 1, false.
    void Init()
    {
        orthographicSize = 100.0f;
        nearClip = 0.1f;
        farClip = 1000.0f;
        fieldOfView = 47.0f;
        aspect = 1.0f;
        orthographic = false;
    }
};
