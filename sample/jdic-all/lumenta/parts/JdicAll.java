package lumenta.parts;

/** Stands for the content of jdic-all.jar: the application shows which jar each part came from. */
public final class JdicAll {
    private JdicAll() {
    }
}
