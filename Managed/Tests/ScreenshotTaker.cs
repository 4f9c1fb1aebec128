using KorvuEngine;

namespace KorvuTests
{
    // Asks for a screenshot of the frame named "frame.png" once a few frames have rendered, and logs
    // "[script] screenshot requested <frame>" when it did.
    public class ScreenshotTaker : MonoBehaviour
    {
        private const int kFrameToCapture = 5;
        private int m_Updates;

        void Update()
        {
            if (++m_Updates != kFrameToCapture)
                return;
            Application.CaptureScreenshot("frame.png");
            Debug.Log("[script] screenshot requested " + Time.frameCount);
        }
    }
}
