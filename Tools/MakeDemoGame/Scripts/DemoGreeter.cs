using KorvuEngine;

// The demo game's script, on the "Player" game object of its first level: it reports its start and,
// later, how long it has been running.
public class DemoGreeter : MonoBehaviour
{
    private const int kReportFrame = 100;
    private int m_Frames;

    void Start()
    {
        Debug.Log("Demo script: " + name + " started at frame " + Time.frameCount);
    }

    void Update()
    {
        m_Frames++;
        if (m_Frames == kReportFrame)
            Debug.Log("Demo script: " + name + " has run " + m_Frames + " frames (" + Time.time.ToString("0.00") +
                      " seconds of game time)");
    }
}
