import pandas as pd
import ubcount

g = ubcount.Graph.from_files("examples/vertices.tsv", "examples/edges.tsv")
print([g.count(t) for t in (0.1, 0.3, 0.5)])
top = pd.DataFrame({"vertex": g.vertices, "butterflies": g.local_counts(0.3)})
print(top.nlargest(10, "butterflies").to_string(index=False))
