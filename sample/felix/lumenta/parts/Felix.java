package lumenta.parts;

/** Stands for the content of felix.jar: the application shows which jar each part came from. */
public final class Felix {
    private Felix() {
    }
}
