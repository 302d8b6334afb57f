package lumenta.parts;

/** Stands for the content of jdic_stub.jar: the application shows which jar each part came from. */
public final class JdicStub {
    private JdicStub() {
    }
}
