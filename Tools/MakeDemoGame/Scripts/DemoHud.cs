using KorvuEngine;

// The demo game's heads-up display: a line of GUI text and a button, drawn by OnGUI over the
// cameras' image; each press of the button is reported in the log.
public class DemoHud : MonoBehaviour
{
    private int m_Presses;

    void OnGUI()
    {
        GUI.Label(new Rect(10, 10, 400, 24), "Korvu demo: the cube turns and rises");
        if (GUI.Button(new Rect(10, 40, 160, 30), m_Presses == 0 ? "Press me" : "Pressed " + m_Presses))
        {
            m_Presses++;
            Debug.Log("Demo script: the button was pressed " + m_Presses + " time(s)");
        }
    }
}
